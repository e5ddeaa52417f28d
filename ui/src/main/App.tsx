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
// with this text. It may also take long: a full disk, or a file in its place that is not a
// database, until the user has dealt with it. The page asks again, less often the longer it
// waits, and meanwhile shows why it waits.
const DB_NOT_READY = 'database not initialized';
export const DB_RETRY_FIRST_MS = 200;
export const DB_RETRY_LONGEST_MS = 2000;

async function settingsOnceDatabaseIsOpen(
  isCancelled: () => boolean,
  onWaiting: (problem: string | null) => void,
): Promise<Settings> {
  let pause = DB_RETRY_FIRST_MS;
  for (;;) {
    try {
      return await api.getSettings();
    } catch (failure) {
      if (failure !== DB_NOT_READY || isCancelled()) throw failure;
    }
    onWaiting(await api.databaseProblem().catch(() => null));
    await new Promise((resolve) => setTimeout(resolve, pause));
    pause = Math.min(pause * 2, DB_RETRY_LONGEST_MS);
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

function Splash({ failure, waitingFor }: { failure: string | null; waitingFor: string | null }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3 bg-bg-base px-8">
      <div className="flex items-center gap-3">
        <span className="size-2 animate-pulse-rec rounded-full bg-accent" />
        <span className="text-sm text-text-mid">Starting Talvora…</span>
      </div>
      {waitingFor && !failure && (
        <p className="max-w-md text-center text-[12.5px] leading-relaxed text-text-mid [overflow-wrap:anywhere]">
          {waitingFor}
        </p>
      )}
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
  const [databaseProblem, setDatabaseProblem] = useState<string | null>(null);

  useEffect(() => {
    let cancelled = false;
    const { setSettings, setAuth, showToast } = useAppStore.getState();
    (async () => {
      try {
        const isCancelled = () => cancelled;
        setSettings(await settingsOnceDatabaseIsOpen(isCancelled, (problem) => {
          if (!cancelled) setDatabaseProblem(problem);
        }));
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

  if (!settings || !auth) return <Splash failure={startupFailure} waitingFor={databaseProblem} />;
  if (!auth.configured && !skipsOnboarding()) return <OnboardingLayout />;
  return <MainLayout />;
}
