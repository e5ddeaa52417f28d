// How the hotkey recorder names a key-down: by the key's physical position where the binding
// grammar has a name for it, so that the keyboard layout and Shift do not change the binding.

const NAMED_CODES = new Set(['Space', 'Enter', 'Tab', 'Escape']);
const MODIFIER_KEYS = new Set(['Control', 'Alt', 'Shift', 'Meta']);

export const MODIFIER_LABELS = {
  ctrl: 'Ctrl',
  alt: 'Alt',
  shift: 'Shift',
  meta: navigator.platform.toLowerCase().includes('mac') ? 'Cmd' : 'Win',
} as const;

// The key's name in a binding, or null when the key names nothing (a modifier alone, arrows,
// editing keys), so that the recorder keeps waiting.
export function keyNameFromCode(code: string, key: string): string | null {
  if (code.startsWith('Key')) return code.slice(3);
  if (code.startsWith('Digit')) return code.slice(5);
  if (/^F\d{1,2}$/.test(code)) return code;
  if (NAMED_CODES.has(code)) return code;
  if (code === 'Backquote') return '`';
  if (MODIFIER_KEYS.has(key)) return null;
  if ([...key].length === 1) return key.toUpperCase();
  return null;
}

export interface ChordKeyEvent {
  code: string;
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

// The binding text of a key-down, modifiers in a fixed order whatever order they went down in.
export function chordFromKeyEvent(event: ChordKeyEvent): string | null {
  const name = keyNameFromCode(event.code, event.key);
  if (name === null) return null;
  const parts: string[] = [];
  if (event.ctrlKey) parts.push(MODIFIER_LABELS.ctrl);
  if (event.altKey) parts.push(MODIFIER_LABELS.alt);
  if (event.shiftKey) parts.push(MODIFIER_LABELS.shift);
  if (event.metaKey) parts.push(MODIFIER_LABELS.meta);
  parts.push(name);
  return parts.join('+');
}
