import { useEffect, useRef, useState } from 'react';
import { invoke } from '../../shell';
import { chordFromKeyEvent } from './keyNameFromCode';

// The program's own grab of the current hotkey would swallow that chord before the page sees it,
// so the grab is let go while the recorder waits and taken again before a chord is reported.
function pauseHotkey(paused: boolean): Promise<void> {
  return invoke<null>('pause_hotkey', { paused }).then(
    () => {},
    () => {},
  );
}

export function HotkeyRecorder({
  value,
  onChange,
}: {
  value: string;
  onChange: (binding: string) => void;
}) {
  const [armed, setArmed] = useState(false);
  const report = useRef(onChange);
  report.current = onChange;

  useEffect(() => {
    if (!armed) return;
    void pauseHotkey(true);
    let reported = false;
    const onKeyDown = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopPropagation();
      if (reported) return;
      const binding = chordFromKeyEvent(event);
      if (binding === null) return;
      reported = true;
      setArmed(false);
      void pauseHotkey(false).then(() => report.current(binding));
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => {
      window.removeEventListener('keydown', onKeyDown, true);
      if (!reported) void pauseHotkey(false);
    };
  }, [armed]);

  return (
    <button
      type="button"
      onClick={() => setArmed(true)}
      onBlur={() => setArmed(false)}
      className="kbd min-w-[140px] justify-center transition-colors hover:border-accent"
    >
      {armed ? 'Press a key…' : value === '' ? 'Set hotkey' : value}
    </button>
  );
}
