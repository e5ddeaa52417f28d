import { ArrowRight, Cloud, HardDrive, Mic } from 'lucide-react';
import { useState } from 'react';
import { api, errorText } from '../api';
import { SKIP_ONBOARDING_KEY } from '../onboardingKey';
import { useAppStore } from '../store';
import type { Settings } from '../types';
import { openSignInPage } from './AccountView';
import { KEY_PLACEHOLDER } from './keyPlaceholder';

// The page's reload, reached through an object that page tests can watch (jsdom cannot reload).
export const pageControl = { reload: () => window.location.reload() };

// Marks the flow as done and starts the page again, which then shows the main layout.
export function finishOnboarding(): void {
  localStorage.setItem(SKIP_ONBOARDING_KEY, '1');
  pageControl.reload();
}

const LINK = 'text-[12px] text-text-low transition-colors hover:text-text-mid';
const TILE =
  'flex flex-col items-start rounded-lg border border-line-base bg-bg-panel p-4 text-left transition-colors hover:border-accent hover:bg-bg-raised';

export function OnboardingView() {
  const settings = useAppStore((s) => s.settings) as Settings;
  const setSettings = useAppStore((s) => s.setSettings);
  const setAuth = useAppStore((s) => s.setAuth);
  const showToast = useAppStore((s) => s.showToast);
  const [step, setStep] = useState<0 | 1 | 2>(0);
  const [key, setKey] = useState('');
  const [busy, setBusy] = useState(false);

  // A failed write shows nothing and leaves the flow at its first step.
  const chooseEngine = async (engine: 'local' | 'cloud') => {
    const current = useAppStore.getState().settings as Settings;
    try {
      setSettings(await api.updateSettings({ ...current, engine }));
    } catch {
      return;
    }
    setStep(engine === 'cloud' ? 1 : 2);
  };

  const continueWithKey = async () => {
    setBusy(true);
    try {
      await api.setApiKey(key);
      const status = await api.authStatus();
      setAuth(status);
      if (status.verified) setStep(2);
      else showToast('error', "Couldn't verify that key.");
    } catch (error) {
      showToast('error', errorText(error));
    } finally {
      setBusy(false);
    }
  };

  const binding = <span className="kbd">{settings.hotkeyBinding}</span>;
  return (
    <div className="flex min-h-full items-center justify-center py-8">
      <div className="w-full max-w-xl px-8">
        {step === 0 && (
          <div className="animate-fade-in space-y-7">
            <div className="grid h-12 w-12 place-items-center rounded-xl bg-gradient-to-br from-accent-glow to-accent">
              <Mic size={22} className="text-bg-base" />
            </div>
            <div>
              <h1 className="text-2xl font-semibold tracking-tight">Welcome to Talvora</h1>
              <p className="mt-2 text-[13px] leading-relaxed text-text-mid">
                Hold a hotkey, speak, and the transcript types itself into any app on your desktop.
                First, pick how you want to transcribe.
              </p>
            </div>
            <div className="grid grid-cols-2 gap-3">
              <button type="button" className={TILE} onClick={() => chooseEngine('local')}>
                <HardDrive size={18} className="text-accent" />
                <div className="mt-3 text-[14px] font-medium text-text-high">On-device</div>
                <div className="mt-1 text-[12px] text-text-mid">
                  Runs Whisper locally. Fully offline. Audio never leaves your machine.
                </div>
              </button>
              <button type="button" className={TILE} onClick={() => chooseEngine('cloud')}>
                <Cloud size={18} className="text-accent" />
                <div className="mt-3 text-[14px] font-medium text-text-high">Cloud</div>
                <div className="mt-1 text-[12px] text-text-mid">
                  Multilingual Whisper through the Kestrune API. Faster, 99+ languages.
                </div>
              </button>
            </div>
            <button type="button" className={LINK} onClick={finishOnboarding}>
              Skip — I'll set up later
            </button>
          </div>
        )}

        {step === 1 && (
          <div className="animate-fade-in space-y-6">
            <div>
              <h1 className="text-2xl font-semibold tracking-tight">Sign in to Kestrune</h1>
              <p className="mt-2 text-[13px] leading-relaxed text-text-mid">
                Paste a personal API key from your Kestrune account. We'll store it in your OS
                keychain — never on disk in plaintext.
              </p>
            </div>
            <input
              type="password"
              aria-label="API key"
              value={key}
              onChange={(e) => setKey(e.target.value)}
              placeholder={KEY_PLACEHOLDER}
              className="h-10 w-full rounded-md border border-line-base bg-bg-panel px-3 text-[13px] focus:border-accent focus:outline-none"
            />
            <div className="flex gap-2">
              <button
                type="button"
                onClick={continueWithKey}
                disabled={busy || key === ''}
                className="inline-flex h-10 items-center gap-2 rounded-md bg-accent px-4 text-[13px] font-medium text-bg-base transition-colors hover:bg-accent-glow disabled:cursor-not-allowed disabled:opacity-50"
              >
                {busy ? 'Verifying…' : 'Continue'}
                <ArrowRight size={14} />
              </button>
              <button
                type="button"
                onClick={() => openSignInPage().catch(() => {})}
                className="h-10 rounded-md border border-line-base px-3.5 text-[13px] text-text-mid transition-colors hover:bg-bg-hover"
              >
                Get a key
              </button>
            </div>
            <button type="button" className={LINK} onClick={() => setStep(0)}>
              ← Back
            </button>
          </div>
        )}

        {step === 2 && (
          <div className="animate-fade-in space-y-6">
            <div>
              <h1 className="text-2xl font-semibold tracking-tight">You're set</h1>
              <p className="mt-2 text-[13px] leading-relaxed text-text-mid">
                Default hotkey is {binding}. Hold to dictate, release to inject. Change it anytime
                from Settings.
              </p>
            </div>
            <ol className="space-y-2 rounded-lg border border-line-subtle bg-bg-panel p-4 text-[12.5px] text-text-mid">
              <li>
                <span className="text-accent">1.</span> Focus the app you want text in — editor,
                terminal, browser, anything.
              </li>
              <li>
                <span className="text-accent">2.</span> Hold {binding} and speak.
              </li>
              <li>
                <span className="text-accent">3.</span> Release. Your words appear at the cursor.
              </li>
            </ol>
            <button
              type="button"
              onClick={finishOnboarding}
              className="inline-flex h-10 items-center gap-2 rounded-md bg-accent px-4 text-[13px] font-medium text-bg-base transition-colors hover:bg-accent-glow"
            >
              Open Talvora <ArrowRight size={14} />
            </button>
          </div>
        )}
      </div>
    </div>
  );
}
