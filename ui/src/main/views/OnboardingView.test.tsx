import { act, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { notice, renderView, SETTINGS, useViewFixture } from '../../test/viewFixture';
import { useAppStore } from '../store';
import type { Settings } from '../types';
import { OnboardingView, pageControl } from './OnboardingView';

const shell = useViewFixture({ hotkeyBinding: 'Ctrl+Alt+D', hotkeyMode: 'toggle' });
let reload: ReturnType<typeof vi.fn>;
beforeEach(() => {
  reload = vi.fn();
  pageControl.reload = reload as () => void;
  shell().handle('update_settings', ({ settings }) => settings);
});

const tile = (title: string) => screen.getByRole('button', { name: new RegExp(`^${title}`) });

describe('OnboardingView', () => {
  it('on-device: stores the engine and explains the hotkey, the same in toggle mode', async () => {
    await renderView(<OnboardingView />);
    expect(screen.getByText('Welcome to Talvora')).toBeInTheDocument();
    await userEvent.click(tile('On-device'));
    await screen.findByText("You're set");
    expect(shell().callsTo('update_settings')).toEqual([
      { settings: { ...SETTINGS, hotkeyBinding: 'Ctrl+Alt+D', hotkeyMode: 'toggle', engine: 'local' } },
    ]);
    expect(screen.getByText(/^Default hotkey is/)).toHaveTextContent(
      'Default hotkey is Ctrl+Alt+D. Hold to dictate, release to inject. Change it anytime from Settings.',
    );
    expect(screen.getByText(/and speak\.$/)).toHaveTextContent('2. Hold Ctrl+Alt+D and speak.');
    expect(screen.getAllByText('Ctrl+Alt+D')).toHaveLength(2);

    await userEvent.click(screen.getByRole('button', { name: 'Open Talvora' }));
    expect(localStorage.getItem('tlva-skip-onboarding')).toBe('1');
    expect(reload).toHaveBeenCalledOnce();
  });

  it('skips: the flag and a reload', async () => {
    await renderView(<OnboardingView />);
    await userEvent.click(screen.getByRole('button', { name: "Skip — I'll set up later" }));
    expect(localStorage.getItem('tlva-skip-onboarding')).toBe('1');
    expect(reload).toHaveBeenCalledOnce();
  });

  it('stays on the first step when the engine cannot be stored', async () => {
    shell().fail('update_settings', 'database not initialized');
    await renderView(<OnboardingView />);
    await userEvent.click(tile('Cloud'));
    expect(screen.getByText('Welcome to Talvora')).toBeInTheDocument();
    expect(notice()).toBeNull();
    expect(useAppStore.getState().settings!.engine).toBe('local');
  });

  it('cloud: keeps the typed key across "← Back", sends it as typed, and goes on once verified', async () => {
    await renderView(<OnboardingView />);
    await userEvent.click(tile('Cloud'));
    await screen.findByText('Sign in to Kestrune');
    expect((useAppStore.getState().settings as Settings).engine).toBe('cloud');
    expect(screen.getByRole('button', { name: 'Continue' })).toBeDisabled();
    await userEvent.type(screen.getByLabelText('API key'), ' kst_live_ok ');
    await userEvent.click(screen.getByRole('button', { name: '← Back' }));
    await userEvent.click(tile('Cloud'));
    expect(await screen.findByLabelText('API key')).toHaveValue(' kst_live_ok ');
    expect(shell().callsTo('update_settings')).toHaveLength(2);

    shell().reply('set_api_key', { configured: true, verified: true, email: null });
    shell().reply('auth_status', { configured: true, verified: true, email: 'a@b.test' });
    await userEvent.click(screen.getByRole('button', { name: 'Continue' }));
    await screen.findByText("You're set");
    expect(shell().callsTo('set_api_key')).toEqual([{ apiKey: ' kst_live_ok ' }]);
    expect(useAppStore.getState().auth).toEqual({ configured: true, verified: true, email: 'a@b.test' });
    expect(localStorage.getItem('tlva-skip-onboarding')).toBeNull();
  });

  it.each<[string, boolean, string]>([
    ['a stored key the service refused', true, "Couldn't verify that key."],
    ['a key of blanks', false, 'API key cannot be empty'],
  ])('continue with %s: a notice, still on the key step', async (_name, stored, message) => {
    shell().reply('auth_status', { configured: true, verified: false, email: null });
    await renderView(<OnboardingView />);
    await userEvent.click(tile('Cloud'));
    await userEvent.type(await screen.findByLabelText('API key'), '   ');
    const pending = shell().defer('set_api_key');
    await userEvent.click(screen.getByRole('button', { name: 'Continue' }));
    expect(screen.getByRole('button', { name: 'Verifying…' })).toBeDisabled();
    await act(async () => (stored ? pending.resolve(null) : pending.reject(message)));
    await waitFor(() => expect(notice()).toBe(message));
    expect(screen.getByText('Sign in to Kestrune')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Continue' })).toBeEnabled();
  });

  it('"Get a key" opens the address the native side names', async () => {
    shell().reply('open_login', 'https://kestrune.example/login?from=talvora');
    await renderView(<OnboardingView />);
    await userEvent.click(tile('Cloud'));
    await userEvent.click(await screen.findByRole('button', { name: 'Get a key' }));
    await waitFor(() =>
      expect(shell().callsTo('plugin:opener|open_url')).toEqual([{ url: 'https://kestrune.example/login?from=talvora' }]),
    );
  });
});
