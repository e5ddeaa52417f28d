// The records the main page exchanges with the native side, as its commands and events carry them.

export type EngineName = 'local' | 'cloud';
export type HotkeyMode = 'ptt' | 'toggle';

export interface Settings {
  engine: string;
  localModel: string;
  cloudLanguage: string;
  hotkeyMode: string;
  hotkeyBinding: string;
  inputDevice: string | null;
  autoInject: boolean;
  playSounds: boolean;
  launchAtLogin: boolean;
  overlayPosition: string;
}

export interface AuthStatus {
  configured: boolean;
  verified: boolean;
  email: string | null;
}

export interface HistoryEntry {
  id: string;
  text: string;
  engine: string;
  model: string | null;
  language: string | null;
  durationMs: number;
  wordCount: number;
  createdAt: string;
  injected: boolean;
}

export interface DictEntry {
  id: string;
  spoken: string;
  replacement: string;
  caseSensitive: boolean;
  enabled: boolean;
  updatedAt: string;
}

export interface DayStat {
  day: string;
  count: number;
  words: number;
}

export interface StatsSummary {
  totalTranscriptions: number;
  totalWords: number;
  totalSpeakingSeconds: number;
  wordsPerMinute: number;
  lastSevenDays: DayStat[];
  lastTranscribedAt: string | null;
}

export interface ModelInfo {
  name: string;
  label: string;
  sizeMb: number;
  language: string;
  url: string;
  installed: boolean;
  sha256: string | null;
}

export interface DownloadProgress {
  name: string;
  bytes: number;
  total: number;
  done: boolean;
  error: string | null;
}

export interface InputDeviceInfo {
  name: string;
  isDefault: boolean;
  channels: number;
  sampleRate: number;
}

export interface HotkeyEvent {
  kind: string;
  mode: string;
}

export interface HotkeyConfig {
  mode: string;
  binding: string;
}

export type CaptureState = 'recording' | 'transcribing' | 'complete' | 'error' | 'cancelled';

export interface CaptureEvent {
  state: string;
  text: string | null;
  error: string | null;
}

export interface OverlayStateEvent {
  state: string;
}
