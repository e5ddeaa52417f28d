import { describe, expect, it } from 'vitest';
import { chordFromKeyEvent, keyNameFromCode } from './keyNameFromCode';

const none = { ctrlKey: false, altKey: false, shiftKey: false, metaKey: false };

describe('chordFromKeyEvent', () => {
  // key event (code, key, modifiers held) → binding text, or null while the recorder waits
  const cases: [string, Partial<typeof none> & { code: string; key: string }, string | null][] = [
    ['letter by position', { code: 'KeyA', key: 'a' }, 'A'],
    ['letter on another layout', { code: 'KeyQ', key: 'a' }, 'Q'],
    ['Ctrl and Shift with K', { code: 'KeyK', key: 'K', ctrlKey: true, shiftKey: true }, 'Ctrl+Shift+K'],
    ['Shift then Alt with X: fixed order', { code: 'KeyX', key: 'X', shiftKey: true, altKey: true }, 'Alt+Shift+X'],
    ['every modifier', { code: 'KeyM', key: 'm', ctrlKey: true, altKey: true, shiftKey: true, metaKey: true }, 'Ctrl+Alt+Shift+Win+M'],
    ['Shift with 1 keeps the digit', { code: 'Digit1', key: '!', shiftKey: true }, 'Shift+1'],
    ['number pad digit', { code: 'Numpad7', key: '7' }, '7'],
    ['F5', { code: 'F5', key: 'F5' }, 'F5'],
    ['F12', { code: 'F12', key: 'F12' }, 'F12'],
    ['F13 is named (the native side refuses it)', { code: 'F13', key: 'F13' }, 'F13'],
    ['Space', { code: 'Space', key: ' ', altKey: true }, 'Alt+Space'],
    ['Enter', { code: 'Enter', key: 'Enter' }, 'Enter'],
    ['Tab', { code: 'Tab', key: 'Tab' }, 'Tab'],
    ['Escape is recorded, not a cancel', { code: 'Escape', key: 'Escape' }, 'Escape'],
    ['backquote', { code: 'Backquote', key: '`', ctrlKey: true }, 'Ctrl+`'],
    ['slash by character', { code: 'Slash', key: '/' }, '/'],
    ['minus by character', { code: 'Minus', key: '-' }, '-'],
    ['number pad plus with Ctrl', { code: 'NumpadAdd', key: '+', ctrlKey: true }, 'Ctrl++'],
    ['Control alone', { code: 'ControlLeft', key: 'Control', ctrlKey: true }, null],
    ['Alt alone', { code: 'AltLeft', key: 'Alt', altKey: true }, null],
    ['Shift alone', { code: 'ShiftRight', key: 'Shift', shiftKey: true }, null],
    ['Meta alone', { code: 'MetaLeft', key: 'Meta', metaKey: true }, null],
    ['arrow', { code: 'ArrowUp', key: 'ArrowUp' }, null],
    ['Backspace', { code: 'Backspace', key: 'Backspace' }, null],
    ['Delete', { code: 'Delete', key: 'Delete' }, null],
    ['Home', { code: 'Home', key: 'Home' }, null],
    ['Page Down', { code: 'PageDown', key: 'PageDown' }, null],
    ['Caps Lock', { code: 'CapsLock', key: 'CapsLock' }, null],
    ['number pad Enter', { code: 'NumpadEnter', key: 'Enter' }, null],
  ];
  it.each(cases)('%s', (_name, event, expected) => {
    expect(chordFromKeyEvent({ ...none, ...event })).toBe(expected);
  });

  it('upper-cases a single character, counting characters not code units', () => {
    expect(keyNameFromCode('IntlRo', 'ß')).toBe('SS');
    expect(keyNameFromCode('', '😀')).toBe('😀');
  });
});
