// The main page's root: loads the settings and the account status, answers the hotkey, and shows
// the splash, the onboarding layout or the main layout.
import { useEffect, useState } from 'react';
import type { UnlistenFn } from '../shell';
import { api, errorText, onCapture, onHotkey, type Settings } from './api';
import { createHotkeyHandler, handleCaptureEvent } from './dictation';
import { SKIP_ONBOARDING_KEY } from './onboardingKey';
import { ONBOARDING_VIEW, PAGE_VIEWS } from './pages';
import { Sidebar } from './Sidebar';
import { type PageId, useAppStore } from './store';
import { TitleBar } from './TitleBar';
import { Toast } from './Toast';

// The database opens in the background while the page loads; asked too early, the settings fail
// with this text. It passes within moments, so it is asked again for a while instead of leaving
// the page on its splash for good.
const DB_NOT_READY = 'database not initialized';
export const DB_RETRY_MS = 200;
export const DB_WAIT_MS = 10_000;

async function settingsOnceDatabaseIsOpen(isCancelled: () => boolean): Promise<Settings> {
  const deadline = Date.now() + DB_WAIT_MS;
  for (;;) {
    try {
      return await api.getSettings();
    } catch (failure) {
      if (failure !== DB_NOT_READY || Date.now() >= deadline || isCancelled()) throw failure;
    }
    await new Promise((resolve) => setTimeout(resolve, DB_RETRY_MS));
  }
}

function markMainLayoutOnce() {
  if (performance.getEntriesByName('talvora-main-layout').length > 0) return;
  requestAnimationFrame(() => {
    if (performance.getEntriesByName('talvora-main-layout').length === 0) {
      performance.mark('talvora-main-layout');
    }
  });
}

function Splash({ failure }: { failure: string | null }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3 bg-bg-base">
      <div className="flex items-center gap-3">
        <span className="size-2 animate-pulse-rec rounded-full bg-accent" />
        <span className="text-sm text-text-mid">Starting Talvora…</span>
      </div>
      {failure && <p className="max-w-sm text-center text-[12.5px] text-signal-rec">{failure}</p>}
    </div>
  );
}

function OnboardingLayout() {
  const Onboarding = ONBOARDING_VIEW;
  return (
    <div className="relative flex h-full flex-col bg-bg-base">
      <TitleBar />
      <div className="min-h-0 flex-1 overflow-y-auto">{Onboarding && <Onboarding />}</div>
      <Toast />
    </div>
  );
}

function MainLayout() {
  const page = useAppStore((s) => s.page);
  const View = PAGE_VIEWS[page as PageId];
  useEffect(markMainLayoutOnce, []);
  return (
    <div className="relative flex h-full flex-col bg-bg-base">
      <TitleBar />
      <div className="flex min-h-0 flex-1">
        <Sidebar />
        <main className="min-w-0 flex-1 overflow-y-auto">{View && <View key={page} />}</main>
      </div>
      <Toast />
    </div>
  );
}

function skipsOnboarding(): boolean {
  try {
    return !!localStorage.getItem(SKIP_ONBOARDING_KEY);
  } catch {
    return false;
  }
}

export function App() {
  const settings = useAppStore((s) => s.settings);
  const auth = useAppStore((s) => s.auth);
  const [startupFailure, setStartupFailure] = useState<string | null>(null);

  useEffect(() => {
    let cancelled = false;
    const { setSettings, setAuth, showToast } = useAppStore.getState();
    (async () => {
      try {
        setSettings(await settingsOnceDatabaseIsOpen(() => cancelled));
        setAuth(await api.authStatus());
      } catch (failure) {
        if (cancelled) return;
        showToast('error', errorText(failure));
        setStartupFailure(errorText(failure));
      }
    })();
    return () => {
      cancelled = true;
    };
  }, []);

  useEffect(() => {
    let mounted = true;
    const unlisteners: UnlistenFn[] = [];
    // A failed subscription is not reported: the page then does not hear that event.
    const collect = (subscription: Promise<UnlistenFn>) =>
      subscription.then(
        (unlisten) => (mounted ? unlisteners.push(unlisten) : unlisten()),
        () => {},
      );
    collect(onCapture(handleCaptureEvent));
    collect(onHotkey(createHotkeyHandler()));
    return () => {
      mounted = false;
      for (const unlisten of unlisteners) unlisten();
    };
  }, []);

  if (!settings || !auth) return <Splash failure={startupFailure} />;
  if (!auth.configured && !skipsOnboarding()) return <OnboardingLayout />;
  return <MainLayout />;
}
