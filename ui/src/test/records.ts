// Records as the native side sends them, for page tests; override the fields a test is about.
import type { AuthStatus, Settings } from '../main/types';

export function settingsRecord(overrides: Partial<Settings> = {}): Settings {
  return {
    engine: 'local',
    localModel: 'ggml-base.en',
    cloudLanguage: 'auto',
    hotkeyMode: 'ptt',
    hotkeyBinding: 'Alt+Space',
    inputDevice: null,
    autoInject: true,
    playSounds: false,
    launchAtLogin: false,
    overlayPosition: 'bottom',
    ...overrides,
  };
}

export function authRecord(overrides: Partial<AuthStatus> = {}): AuthStatus {
  return { configured: true, verified: true, email: 'dev@example.invalid', ...overrides };
}
