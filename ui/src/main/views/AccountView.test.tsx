import { act, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { notice, renderView, SIGNED_OUT, useViewFixture } from '../../test/viewFixture';
import { useAppStore } from '../store';
import { AccountView } from './AccountView';

const shell = useViewFixture();
const VERIFIED = { configured: true, verified: true, email: 'dev@example.test' };

describe('AccountView', () => {
  it('keeps "Sign in" off for a key of blanks and sends a key trimmed', async () => {
    shell().reply('set_api_key', { configured: true, verified: true, email: null });
    shell().reply('verify_api_key', VERIFIED);
    await renderView(<AccountView />);
    const input = screen.getByLabelText('API key');
    expect(input).toHaveAttribute('type', 'password');
    await userEvent.type(input, '   ');
    expect(screen.getByRole('button', { name: 'Sign in' })).toBeDisabled();
    await userEvent.type(input, ' kst_live_abc ');
    await userEvent.click(screen.getByRole('button', { name: 'Sign in' }));
    await screen.findByText('dev@example.test');
    expect(shell().commands()).toEqual(['set_api_key', 'verify_api_key']);
    expect(shell().callsTo('set_api_key')).toEqual([{ apiKey: 'kst_live_abc' }]);
    expect(shell().callsTo('verify_api_key')).toEqual([{}]);
    expect(notice()).toBe('Signed in');
    expect(useAppStore.getState().auth).toEqual(VERIFIED);
  });

  it('is busy while checking; a refused key is a notice and stays typed, the status unchanged', async () => {
    shell().reply('set_api_key', { configured: true, verified: false, email: null });
    const check = shell().defer('verify_api_key');
    await renderView(<AccountView />);
    await userEvent.type(screen.getByLabelText('API key'), 'kst_live_bad');
    await userEvent.click(screen.getByRole('button', { name: 'Sign in' }));
    expect(await screen.findByRole('button', { name: 'Verifying…' })).toBeDisabled();
    await act(async () => check.reject('Auth check failed: HTTP 401 Unauthorized'));
    expect(notice()).toBe('Auth check failed: HTTP 401 Unauthorized');
    expect(screen.getByLabelText('API key')).toHaveValue('kst_live_bad');
    expect(screen.getByRole('button', { name: 'Sign in' })).toBeEnabled();
    expect(useAppStore.getState().auth).toEqual(SIGNED_OUT);
  });

  it('shows the signed-in card, "Signed in" without an e-mail, and signs out', async () => {
    useAppStore.setState({ auth: { ...VERIFIED, email: null } });
    shell().reply('clear_api_key', SIGNED_OUT);
    shell().reply('auth_status', SIGNED_OUT);
    await renderView(<AccountView />);
    expect(screen.getByText('Signed in')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Sign out' }).textContent).toBe(' Sign out');
    await userEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    await screen.findByText('Paste a Kestrune API key. The key lives in your OS keychain.');
    expect(shell().commands()).toEqual(['clear_api_key', 'auth_status']);
    expect(notice()).toBeNull();
  });

  it('shows the key entry for a stored key the service refused', async () => {
    useAppStore.setState({ auth: { configured: true, verified: false, email: null } });
    await renderView(<AccountView />);
    expect(screen.getByLabelText('API key')).toHaveValue('');
  });

  it('opens the sign-in page the native side names; a failure shows nothing', async () => {
    shell().reply('open_login', 'https://kestrune.example/login?from=talvora');
    await renderView(<AccountView />);
    await userEvent.click(screen.getByRole('button', { name: 'Need a key? Open the dashboard →' }));
    await waitFor(() =>
      expect(shell().callsTo('plugin:opener|open_url')).toEqual([{ url: 'https://kestrune.example/login?from=talvora' }]),
    );
    shell().fail('open_login', 'boom');
    await userEvent.click(screen.getByRole('button', { name: 'Need a key? Open the dashboard →' }));
    expect(notice()).toBeNull();
  });
});
