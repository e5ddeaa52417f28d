// The overlay's pill: five bars and one word for the capture state the pipeline last set.
import { useEffect, useState } from 'react';
import { listen } from '../shell';

export const TICK_MS = 110;
const BARS = [0, 1, 2, 3, 4] as const;

const STATE_TEXT: Record<string, string | undefined> = {
  recording: 'Listening',
  transcribing: 'Transcribing',
  error: 'Error',
  idle: 'Ready',
};

interface Bar {
  height: number;
  colour: string;
}

/** Height in pixels and colour class of bar i in a state. */
export function barLook(state: unknown, i: number, phase: number, nowMs: number): Bar {
  switch (state) {
    case 'recording':
      return { height: 6 + ((i + phase) % 5) * 4, colour: i <= phase ? 'bg-accent' : 'bg-line-strong' };
    case 'transcribing':
      return { height: 8 + Math.sin((nowMs / 150 + i) * 0.7) * 4, colour: 'bg-accent' };
    case 'error':
      return { height: 4, colour: 'bg-signal-rec' };
    default:
      return { height: 4, colour: 'bg-line-strong' };
  }
}

function ticks(state: unknown): boolean {
  return state === 'recording' || state === 'transcribing';
}

export function CaptureOverlay() {
  // Whatever the event carries, a missing state included: unknown states draw flat bars.
  const [state, setState] = useState<unknown>('idle');
  const [phase, setPhase] = useState(0);
  const [, setDrawn] = useState(0);

  useEffect(() => {
    // A refused subscription leaves the pill on "Ready" and reports nothing.
    const subscription = listen<{ state?: unknown }>('overlay-state', (event) =>
      setState(event.payload?.state),
    ).catch(() => null);
    return () => {
      subscription.then((unlisten) => unlisten?.());
    };
  }, []);

  // The only periodic work: recording moves the pattern, transcribing redraws the wave.
  useEffect(() => {
    if (!ticks(state)) return undefined;
    const timer = setInterval(() => {
      if (state === 'recording') setPhase((p) => (p + 1) % 5);
      else setDrawn((n) => n + 1);
    }, TICK_MS);
    return () => clearInterval(timer);
  }, [state]);

  const now = Date.now();
  // Own keys only: a state such as "__proto__" must not reach the object's prototype.
  const text =
    typeof state === 'string' && Object.hasOwn(STATE_TEXT, state) ? (STATE_TEXT[state] ?? '') : '';
  return (
    <div className="flex h-full w-full items-center justify-center p-1.5">
      <div className="glass flex items-center gap-3 rounded-2xl border border-line-base px-4 py-3 shadow-xl">
        <div className="flex h-6 items-end gap-[3px]" aria-hidden>
          {BARS.map((i) => {
            const bar = barLook(state, i, phase, now);
            return (
              <span
                key={i}
                data-testid="overlay-bar"
                className={`block w-[3px] rounded-full transition-colors ${bar.colour}`}
                style={{ height: `${bar.height}px` }}
              />
            );
          })}
        </div>
        <div>
          <div className="text-[11px] tracking-wider text-text-low uppercase">Talvora</div>
          <div className="text-[13px] font-medium text-text-high" data-testid="overlay-state">
            {text}
          </div>
        </div>
      </div>
    </div>
  );
}
