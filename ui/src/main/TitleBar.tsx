// The page-drawn title bar: the mark, the name, the capture status and the window buttons.
import clsx from 'clsx';
import { Minus, Square, X } from 'lucide-react';
import type { ReactNode } from 'react';
import { currentWindow } from '../shell';
import { useAppStore } from './store';

const STATUS: Record<string, { dot: string; text: string } | undefined> = {
  recording: { dot: 'bg-signal-rec', text: 'Listening' },
  transcribing: { dot: 'bg-accent', text: 'Transcribing' },
};

// A click sends the call and does not look at its result: a failed window call shows nothing.
function windowCall(op: () => Promise<unknown>) {
  return () => {
    op().catch(() => {});
  };
}

function WindowButton(props: { label: string; onClick: () => void; danger?: boolean; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-label={props.label}
      onClick={props.onClick}
      className={clsx(
        'flex size-7 items-center justify-center rounded text-text-mid transition-colors',
        props.danger ? 'hover:bg-signal-rec/20 hover:text-signal-rec' : 'hover:bg-bg-hover',
      )}
    >
      {props.children}
    </button>
  );
}

export function TitleBar() {
  const capture = useAppStore((s) => s.capture);
  // Own keys only: a state named like an object property ("constructor") is no status.
  const status = Object.hasOwn(STATUS, capture) ? STATUS[capture] : undefined;
  return (
    <header className="titlebar flex h-9 shrink-0 items-center justify-between border-b border-line-subtle bg-bg-panel px-3">
      <div className="flex items-center gap-2.5">
        <span className="flex size-5 items-center justify-center rounded-md bg-linear-to-br from-accent-glow to-accent">
          <span className="h-2 w-1 rounded-xs bg-bg-base" />
        </span>
        <span className="text-[13px] font-semibold tracking-tight text-text-high">Talvora</span>
        {status && (
          <span className="ml-2 flex items-center gap-1.5 text-[11px] text-text-mid">
            <span className={clsx('size-1.5 animate-pulse-rec rounded-full', status.dot)} />
            {status.text}
          </span>
        )}
      </div>
      <div data-no-drag className="flex items-center gap-1">
        <WindowButton label="Minimize" onClick={windowCall(currentWindow.minimize)}>
          <Minus size={14} aria-hidden />
        </WindowButton>
        <WindowButton label="Maximize" onClick={windowCall(currentWindow.toggleMaximize)}>
          <Square size={12} aria-hidden />
        </WindowButton>
        <WindowButton label="Close" danger onClick={windowCall(currentWindow.close)}>
          <X size={14} aria-hidden />
        </WindowButton>
      </div>
    </header>
  );
}
