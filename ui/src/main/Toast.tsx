// The one notice of the page, bottom right; it goes 3,500 ms after it was raised.
import clsx from 'clsx';
import { Check, TriangleAlert, X } from 'lucide-react';
import { useEffect } from 'react';
import { useAppStore } from './store';

export const TOAST_MS = 3500;

const TONE_LOOK = {
  ok: 'bg-signal-ok/10 border-signal-ok/30 text-signal-ok',
  error: 'bg-signal-rec/10 border-signal-rec/30 text-signal-rec',
} as const;

export function Toast() {
  const toast = useAppStore((s) => s.toast);
  const dismissToast = useAppStore((s) => s.dismissToast);

  // Every new record gets its own full time; a replaced or dismissed one takes its timer along.
  useEffect(() => {
    if (!toast) return undefined;
    const timer = setTimeout(dismissToast, TOAST_MS);
    return () => clearTimeout(timer);
  }, [toast, dismissToast]);

  if (!toast) return null;
  const Icon = toast.tone === 'ok' ? Check : TriangleAlert;
  return (
    <div
      key={toast.id}
      role={toast.tone === 'error' ? 'alert' : 'status'}
      className={clsx(
        'absolute right-4 bottom-4 z-50 flex max-w-sm animate-fade-in items-start gap-2.5 rounded-lg border px-3.5 py-2.5 shadow-lg',
        TONE_LOOK[toast.tone],
      )}
    >
      <Icon size={15} className="mt-0.5 shrink-0" aria-hidden />
      <p className="min-w-0 flex-1 text-[12.5px] leading-relaxed break-words">{toast.message}</p>
      <button
        type="button"
        aria-label="Dismiss"
        onClick={dismissToast}
        className="shrink-0 text-current/60 transition-colors hover:text-current"
      >
        <X size={13} aria-hidden />
      </button>
    </div>
  );
}
