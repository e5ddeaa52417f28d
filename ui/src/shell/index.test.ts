import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../test/fakeShell';
import { currentWindow, invoke, listen } from '.';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
});
afterEach(() => shell.restore());

describe('invoke', () => {
  it('resolves with the reply and rejects with the plain failure text', async () => {
    shell.reply('get_settings', { engine: 'cloud' });
    await expect(invoke('get_settings')).resolves.toEqual({ engine: 'cloud' });
    await expect(invoke('nope')).rejects.toBe('Command nope not found');
  });

  it('rejects when the page runs outside the shell', async () => {
    shell.restore();
    window.webkit = undefined;
    await expect(invoke('get_settings')).rejects.toBe('the Talvora shell is not available');
  });
});

describe('listen', () => {
  it('hears events only once the shell has accepted the subscription', async () => {
    const pending = shell.defer('plugin:event|listen');
    const handler = vi.fn();
    const subscribed = listen('capture', handler);
    shell.emit('capture', { state: 'recording' });
    pending.resolve(null);
    await subscribed;
    shell.emit('capture', { state: 'transcribing' });
    expect(handler.mock.calls.map(([e]) => e.payload)).toEqual([{ state: 'transcribing' }]);
    expect(handler.mock.calls[0][0].event).toBe('capture');
  });

  it('hears nothing when the shell refuses the subscription', async () => {
    shell.fail('plugin:event|listen', 'Command plugin:event|listen not allowed by ACL');
    const handler = vi.fn();
    await expect(listen('overlay-state', handler)).rejects.toBe(
      'Command plugin:event|listen not allowed by ACL',
    );
    shell.emit('overlay-state', { state: 'recording' });
    expect(handler).not.toHaveBeenCalled();
  });

  it('keeps calling the other handlers when one throws', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const second = vi.fn();
    const unlistenFirst = await listen('hotkey', () => {
      throw new Error('broken handler');
    });
    const unlistenSecond = await listen('hotkey', second);
    shell.emit('hotkey', { kind: 'pressed', mode: 'ptt' });
    expect(second).toHaveBeenCalledTimes(1);
    expect(error).toHaveBeenCalled();
    unlistenFirst();
    unlistenFirst();
    unlistenSecond();
    expect(shell.callsTo('plugin:event|unlisten')).toHaveLength(2);
    error.mockRestore();
  });
});

describe('currentWindow', () => {
  it.each([
    ['minimize', 'plugin:window|minimize'],
    ['toggleMaximize', 'plugin:window|toggle_maximize'],
    ['close', 'plugin:window|close'],
  ] as const)('%s sends %s with the window label', async (op, cmd) => {
    await currentWindow[op]();
    expect(shell.calls).toEqual([{ cmd, args: { label: 'main' } }]);
  });
});
