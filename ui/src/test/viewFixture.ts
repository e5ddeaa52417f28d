// What the view tests share: a settings record, the store filled as App leaves it before a view
// is shown, and the recording fake of the shell installed for each test.
import { act, render, type RenderResult } from '@testing-library/react';
import type { ReactElement } from 'react';
import { afterEach, beforeEach } from 'vitest';
import { useAppStore } from '../main/store';
import type { AuthStatus, HistoryEntry, Settings } from '../main/types';
import { installFakeShell, type FakeShell } from './fakeShell';

export const SETTINGS: Settings = {
  engine: 'local',
  localModel: 'ggml-base.en',
  cloudLanguage: 'auto',
  hotkeyMode: 'ptt',
  hotkeyBinding: 'Ctrl+Shift+F9',
  inputDevice: null,
  autoInject: true,
  playSounds: false,
  launchAtLogin: false,
  overlayPosition: 'bottom',
};

export const SIGNED_OUT: AuthStatus = { configured: false, verified: false, email: null };

export function historyRow(text: string, changes: Partial<HistoryEntry> = {}): HistoryEntry {
  return {
    id: `id-${text}`,
    text,
    engine: 'local',
    model: 'ggml-base.en',
    language: 'en',
    durationMs: 1500,
    wordCount: text.split(/\s+/).filter(Boolean).length,
    createdAt: new Date(Date.now() - 5 * 60_000).toISOString(),
    injected: false,
    ...changes,
  };
}

/** Installs the fake shell and the loaded store before each test; the returned getter reads it. */
export function useViewFixture(settings: Partial<Settings> = {}): () => FakeShell {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell();
    useAppStore.setState({ settings: { ...SETTINGS, ...settings }, auth: SIGNED_OUT });
  });
  afterEach(() => shell.restore());
  return () => shell;
}

/** The message of the notice on screen, or null. */
export function notice(): string | null {
  return useAppStore.getState().toast?.message ?? null;
}

/** Renders and lets the replies already scripted arrive. */
export async function renderView(ui: ReactElement): Promise<RenderResult> {
  let result: RenderResult | undefined;
  await act(async () => {
    result = render(ui);
  });
  return result!;
}
