import { useEffect, useRef, useState } from 'react';
import { invoke } from '../../shell';
import { errorText } from '../api';
import { showToast } from '../store';
import { chordFromKeyEvent } from './keyNameFromCode';

// The program's own grab of the current hotkey would swallow that chord before the page sees it,
// so the grab is let go while the recorder waits and taken again before a chord is reported.
// Resolves with the failure's text, or null.
function pauseHotkey(paused: boolean): Promise<string | null> {
  return invoke<null>('pause_hotkey', { paused }).then(
    () => null,
    (error: unknown) => errorText(error),
  );
}

// Back to rest with no new chord: when the grab cannot be taken back (another program took the
// chord meanwhile), the hotkey no longer works, which the user must hear of.
function resumeHotkey(): void {
  void pauseHotkey(false).then((failure) => {
    if (failure !== null) showToast('error', 'Hotkey not accepted: ' + failure);
  });
}

export function HotkeyRecorder({
  value,
  onChange,
}: {
  value: string;
  onChange: (binding: string) => void;
}) {
  // Armed once the grab is let go, so that "Press a key…" shows only when a chord can be heard.
  const [armed, setArmed] = useState(false);
  const wanted = useRef(false);
  const paused = useRef(false);
  const report = useRef(onChange);
  report.current = onChange;

  const arm = () => {
    if (wanted.current) return;
    wanted.current = true;
    void pauseHotkey(true).then(() => {
      paused.current = true;
      if (wanted.current) setArmed(true);
      else release();
    });
  };

  // Back to rest; the grab is taken again once it has been let go.
  const rest = () => {
    if (!wanted.current) return;
    wanted.current = false;
    setArmed(false);
    if (paused.current) release();
  };

  const release = () => {
    paused.current = false;
    resumeHotkey();
  };

  // A recorded chord is registered next, which replaces the paused one whether or not it could
  // be grabbed again; a refusal of the new chord has its own notice.
  const releaseForChord = () => {
    paused.current = false;
    return pauseHotkey(false);
  };

  useEffect(() => {
    if (!armed) return;
    const onKeyDown = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopPropagation();
      if (!wanted.current) return;
      const binding = chordFromKeyEvent(event);
      if (binding === null) return;
      wanted.current = false;
      setArmed(false);
      void releaseForChord().then(() => report.current(binding));
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, [armed]);

  // Leaving the view while armed gives the grab back.
  useEffect(() => () => rest(), []);

  return (
    <button
      type="button"
      onClick={arm}
      onBlur={rest}
      className="kbd min-w-[140px] justify-center transition-colors hover:border-accent"
    >
      {armed ? 'Press a key…' : value === '' ? 'Set hotkey' : value}
    </button>
  );
}
