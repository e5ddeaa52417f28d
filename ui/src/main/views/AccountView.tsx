import { LogOut } from 'lucide-react';
import { useState } from 'react';
import { api, openUrl, errorText } from '../api';
import { useAppStore } from '../store';
import { KEY_PLACEHOLDER } from './keyPlaceholder';

export async function openSignInPage(): Promise<void> {
  await openUrl(await api.openLogin());
}

export function AccountView() {
  const auth = useAppStore((s) => s.auth);
  const setAuth = useAppStore((s) => s.setAuth);
  const showToast = useAppStore((s) => s.showToast);
  const [key, setKey] = useState('');
  const [busy, setBusy] = useState(false);

  const signIn = async () => {
    const trimmed = key.trim();
    if (trimmed === '') return;
    setBusy(true);
    try {
      await api.setApiKey(trimmed);
      setAuth(await api.verifyApiKey());
      setKey('');
      showToast('ok', 'Signed in');
    } catch (error) {
      showToast('error', errorText(error));
    } finally {
      setBusy(false);
    }
  };

  // Sign-out and the sign-in page report nothing on failure.
  const signOut = async () => {
    try {
      await api.clearApiKey();
      setAuth(await api.authStatus());
    } catch {
      // nothing shown
    }
  };

  return (
    <div className="mx-auto max-w-3xl space-y-7 p-7">
      <header>
        <h1 className="text-2xl font-semibold tracking-tight">Account</h1>
        <p className="mt-1 text-[13px] text-text-mid">
          Sign in to unlock cloud transcription with 99+ languages.
        </p>
      </header>

      {auth?.verified ? (
        <div className="flex items-center justify-between rounded-xl border border-line-subtle bg-bg-panel p-5">
          <div className="text-[13px] font-medium text-text-high">{auth.email ?? 'Signed in'}</div>
          <button
            type="button"
            onClick={signOut}
            className="inline-flex h-9 items-center gap-2 rounded-md border border-line-base px-3 text-[12px] text-text-mid transition-colors hover:bg-bg-hover"
          >
            <LogOut size={13} /> Sign out
          </button>
        </div>
      ) : (
        <div className="space-y-3 rounded-xl border border-line-subtle bg-bg-panel p-5">
          <p className="text-[13px] text-text-mid">
            Paste a Kestrune API key. The key lives in your OS keychain.
          </p>
          <div className="flex gap-2">
            <input
              type="password"
              aria-label="API key"
              value={key}
              onChange={(e) => setKey(e.target.value)}
              placeholder={KEY_PLACEHOLDER}
              className="h-9 min-w-0 flex-1 rounded-md border border-line-base bg-bg-base px-3 text-[13px] focus:border-accent focus:outline-none"
            />
            <button
              type="button"
              onClick={signIn}
              disabled={busy || key.trim() === ''}
              className="h-9 rounded-md bg-accent px-4 text-[13px] font-medium text-bg-base transition-colors hover:bg-accent-glow disabled:opacity-50"
            >
              {busy ? 'Verifying…' : 'Sign in'}
            </button>
          </div>
          <button
            type="button"
            onClick={() => openSignInPage().catch(() => {})}
            className="text-[12px] text-text-low transition-colors hover:text-text-mid"
          >
            Need a key? Open the dashboard →
          </button>
        </div>
      )}
    </div>
  );
}
