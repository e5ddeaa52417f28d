import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../test/fakeShell';
import { settingsRecord } from '../test/records';
import { api, errorText, onCapture, onHotkey, onModelDownload, openUrl } from './api';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
});
afterEach(() => shell.restore());

const settings = settingsRecord();
const entry = {
  id: '',
  spoken: 'open paren',
  replacement: '(',
  caseSensitive: false,
  enabled: true,
  updatedAt: '',
};

describe('api', () => {
  it.each<[string, () => Promise<unknown>, string, object]>([
    ['authStatus', () => api.authStatus(), 'auth_status', {}],
    ['setApiKey', () => api.setApiKey(' key '), 'set_api_key', { apiKey: ' key ' }],
    ['clearApiKey', () => api.clearApiKey(), 'clear_api_key', {}],
    ['verifyApiKey', () => api.verifyApiKey(), 'verify_api_key', {}],
    ['openLogin', () => api.openLogin(), 'open_login', {}],
    ['getSettings', () => api.getSettings(), 'get_settings', {}],
    ['databaseProblem', () => api.databaseProblem(), 'database_problem', {}],
    ['updateSettings', () => api.updateSettings(settings), 'update_settings', { settings }],
    ['listEntries', () => api.listEntries(), 'list_entries', {}],
    ['upsertEntry', () => api.upsertEntry(entry), 'upsert_entry', { entry }],
    ['deleteEntry', () => api.deleteEntry('a'), 'delete_entry', { id: 'a' }],
    ['listHistory', () => api.listHistory(5), 'list_history', { limit: 5 }],
    ['deleteHistoryEntry', () => api.deleteHistoryEntry('b'), 'delete_history_entry', { id: 'b' }],
    ['clearHistory', () => api.clearHistory(), 'clear_history', {}],
    ['copyHistoryEntry', () => api.copyHistoryEntry('c'), 'copy_history_entry', { id: 'c' }],
    ['summary', () => api.summary(), 'summary', {}],
    ['listModels', () => api.listModels(), 'list_models', {}],
    ['downloadModel', () => api.downloadModel('ggml-tiny'), 'download_model', { name: 'ggml-tiny' }],
    ['deleteModel', () => api.deleteModel('ggml-tiny'), 'delete_model', { name: 'ggml-tiny' }],
    ['cancelDownload', () => api.cancelDownload('ggml-tiny'), 'cancel_download', { name: 'ggml-tiny' }],
    ['listInputDevices', () => api.listInputDevices(), 'list_input_devices', {}],
    ['testMicrophone with a device', () => api.testMicrophone('vmic'), 'test_microphone', { device: 'vmic' }],
    ['testMicrophone with an empty name', () => api.testMicrophone(''), 'test_microphone', {}],
    ['testMicrophone without a device', () => api.testMicrophone(null), 'test_microphone', {}],
    ['startCapture', () => api.startCapture(), 'start_capture', {}],
    ['stopCapture', () => api.stopCapture(), 'stop_capture', {}],
    ['transcribeNow', () => api.transcribeNow(), 'transcribe_now', {}],
    ['setBinding', () => api.setBinding('Ctrl+F9', 'toggle'), 'set_binding', { binding: 'Ctrl+F9', mode: 'toggle' }],
  ])('%s sends %s with exactly its arguments', async (_name, call, cmd, args) => {
    shell.reply(cmd, 'reply');
    await expect(call()).resolves.toBe('reply');
    expect(shell.calls).toEqual([{ cmd, args }]);
  });

  it('passes a failure on as the command sent it', async () => {
    shell.fail('stop_capture', 'no capture running');
    const failure = await api.stopCapture().catch((e: unknown) => e);
    expect(failure).toBe('no capture running');
    expect(errorText(failure)).toBe('no capture running');
    expect(errorText(new Error('boom'))).toBe('boom');
  });
});

describe('event subscriptions', () => {
  it.each([
    ['capture', onCapture, { state: 'recording', text: null, error: null }],
    ['hotkey', onHotkey, { kind: 'pressed', mode: 'ptt' }],
    ['model-download', onModelDownload, { name: 'ggml-tiny', bytes: 1, total: 2, done: false, error: null }],
  ] as const)('%s hands the handler the payload alone, until unsubscribed', async (event, subscribe, payload) => {
    const handler = vi.fn();
    const unlisten = await (subscribe as (h: (p: unknown) => void) => Promise<() => void>)(handler);
    expect(shell.callsTo('plugin:event|listen')).toEqual([
      { event, target: { kind: 'Any' }, handler: expect.any(Number) },
    ]);
    shell.emit(event, payload);
    expect(handler).toHaveBeenCalledWith(payload);
    unlisten();
    shell.emit(event, payload);
    expect(handler).toHaveBeenCalledTimes(1);
    expect(shell.callsTo('plugin:event|unlisten')).toEqual([{ event, eventId: expect.any(Number) }]);
  });
});

describe('openUrl', () => {
  it('sends the address alone and resolves with nothing', async () => {
    await expect(openUrl('https://example.invalid/login?from=talvora')).resolves.toBeUndefined();
    expect(shell.callsTo('plugin:opener|open_url')).toEqual([{ url: 'https://example.invalid/login?from=talvora' }]);
  });

  it('passes the refusal on', async () => {
    shell.fail('plugin:opener|open_url', 'Not allowed to open url file:///etc/passwd');
    await expect(openUrl('file:///etc/passwd')).rejects.toBe('Not allowed to open url file:///etc/passwd');
  });
});
