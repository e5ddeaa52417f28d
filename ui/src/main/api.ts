// One thin wrapper per command the main page uses, the event subscriptions and the URL opener.
// The wrappers return the call's promise unchanged: each caller decides what a failure does.
import { invoke, listen, openUrl, type UnlistenFn } from '../shell';
import type {
  AuthStatus,
  CaptureEvent,
  DictEntry,
  DownloadProgress,
  HistoryEntry,
  HotkeyConfig,
  HotkeyEvent,
  InputDeviceInfo,
  ModelInfo,
  Settings,
  StatsSummary,
} from './types';

export type * from './types';
export { openUrl };

export const api = {
  authStatus: () => invoke<AuthStatus>('auth_status', {}),
  setApiKey: (apiKey: string) => invoke<AuthStatus>('set_api_key', { apiKey }),
  clearApiKey: () => invoke<AuthStatus>('clear_api_key', {}),
  // Always without a key, so the stored key is the one checked.
  verifyApiKey: () => invoke<AuthStatus>('verify_api_key', {}),
  openLogin: () => invoke<string>('open_login', {}),
  getSettings: () => invoke<Settings>('get_settings', {}),
  // Why the database is not open, in the user's words; null when there is nothing to tell.
  databaseProblem: () => invoke<string | null>('database_problem', {}),
  updateSettings: (settings: Settings) => invoke<Settings>('update_settings', { settings }),
  listEntries: () => invoke<DictEntry[]>('list_entries', {}),
  upsertEntry: (entry: DictEntry) => invoke<DictEntry>('upsert_entry', { entry }),
  deleteEntry: (id: string) => invoke<null>('delete_entry', { id }),
  listHistory: (limit: number) => invoke<HistoryEntry[]>('list_history', { limit }),
  deleteHistoryEntry: (id: string) => invoke<null>('delete_history_entry', { id }),
  clearHistory: () => invoke<null>('clear_history', {}),
  copyHistoryEntry: (id: string) => invoke<string>('copy_history_entry', { id }),
  summary: () => invoke<StatsSummary>('summary', {}),
  listModels: () => invoke<ModelInfo[]>('list_models', {}),
  downloadModel: (name: string) => invoke<null>('download_model', { name }),
  deleteModel: (name: string) => invoke<null>('delete_model', { name }),
  cancelDownload: (name: string) => invoke<null>('cancel_download', { name }),
  listInputDevices: () => invoke<InputDeviceInfo[]>('list_input_devices', {}),
  testMicrophone: (device?: string | null) =>
    invoke<number>('test_microphone', typeof device === 'string' && device !== '' ? { device } : {}),
  startCapture: () => invoke<null>('start_capture', {}),
  stopCapture: () => invoke<string>('stop_capture', {}),
  transcribeNow: () => invoke<string>('transcribe_now', {}),
  setBinding: (binding: string, mode: string) =>
    invoke<HotkeyConfig>('set_binding', { binding, mode }),
};

export function onCapture(handler: (payload: CaptureEvent) => void): Promise<UnlistenFn> {
  return listen<CaptureEvent>('capture', (event) => handler(event.payload));
}

export function onHotkey(handler: (payload: HotkeyEvent) => void): Promise<UnlistenFn> {
  return listen<HotkeyEvent>('hotkey', (event) => handler(event.payload));
}

export function onModelDownload(handler: (payload: DownloadProgress) => void): Promise<UnlistenFn> {
  return listen<DownloadProgress>('model-download', (event) => handler(event.payload));
}

/** The text a failed call is shown with: the shell rejects with the command's error text. */
export function errorText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}
