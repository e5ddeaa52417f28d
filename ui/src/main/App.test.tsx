import { act, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import userEvent from '@testing-library/user-event';
import { installFakeShell, type FakeShell } from '../test/fakeShell';
import { authRecord, settingsRecord } from '../test/records';
import { App } from './App';
import { SKIP_ONBOARDING_KEY } from './onboardingKey';
import { useAppStore } from './store';

// The frame is tested with small test views that show which one is up and keep a state of their
// own; the real views have their own tests.
vi.mock('./pages', () => {
  const view = (name: string) => () => {
    const [clicks, setClicks] = useState(0);
    return (
      <button type="button" onClick={() => setClicks(clicks + 1)}>
        {name} view, {clicks} clicks
      </button>
    );
  };
  return {
    PAGE_VIEWS: { dashboard: view('dashboard'), history: view('history') },
    ONBOARDING_VIEW: view('onboarding'),
  };
});

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
});
afterEach(() => shell.restore());

const SPLASH = 'Starting Talvora…';

function answerStartup(auth = authRecord()) {
  shell.reply('get_settings', settingsRecord());
  shell.reply('auth_status', auth);
}

async function renderSubscribed() {
  const view = render(<App />);
  await waitFor(() => {
    expect(shell.subscriptions('capture')).toBe(1);
    expect(shell.subscriptions('hotkey')).toBe(1);
  });
  return view;
}

async function mainLayout() {
  answerStartup();
  const view = await renderSubscribed();
  await screen.findByRole('navigation');
  return view;
}

// Lets the handler's command call and its answer run.
const settle = () => act(async () => {});

describe('App start-up', () => {
  it('shows the splash alone until settings and account status are both in', async () => {
    const settings = shell.defer('get_settings');
    const auth = shell.defer('auth_status');
    render(<App />);
    expect(screen.getByText(SPLASH)).toBeInTheDocument();
    expect(screen.queryByRole('banner')).toBeNull();
    settings.resolve(settingsRecord());
    await waitFor(() => expect(shell.commands()).toEqual(['get_settings', 'auth_status']));
    expect(screen.getByText(SPLASH)).toBeInTheDocument();
    auth.resolve(authRecord());
    await screen.findByRole('navigation');
    expect(screen.queryByText(SPLASH)).toBeNull();
  });

  it('stays on the splash when the settings fail, and never asks for the account status', async () => {
    shell.fail('get_settings', 'disk I/O error');
    render(<App />);
    expect(await screen.findByText('disk I/O error')).toBeInTheDocument();
    expect(screen.getByText(SPLASH)).toBeInTheDocument();
    expect(shell.commands()).toEqual(['get_settings']);
    expect(useAppStore.getState().toast).toMatchObject({ tone: 'error', message: 'disk I/O error' });
  });

  it('stays on the splash when the account status fails, holding the settings', async () => {
    shell.reply('get_settings', settingsRecord({ engine: 'cloud' }));
    shell.fail('auth_status', 'task failed');
    render(<App />);
    expect(await screen.findByText('task failed')).toBeInTheDocument();
    expect(screen.getByText(SPLASH)).toBeInTheDocument();
    expect(useAppStore.getState().settings?.engine).toBe('cloud');
  });

  describe('while the database is not open', () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());

    const PROBLEM =
      'Talvora cannot open its database: /home/u/.local/share/dev.talvora.app/talvora.sqlite is not a ' +
      'database file. Talvora leaves the file untouched. Move it to another folder or delete it, and ' +
      'Talvora starts with a new database.';

    // get_settings fails as the native side does until `open()`; the times it was asked at.
    function databaseOpensLater() {
      let isOpen = false;
      const askedAt: number[] = [];
      shell.handle('get_settings', () => {
        askedAt.push(Date.now());
        if (!isOpen) throw 'database not initialized';
        return settingsRecord();
      });
      shell.reply('database_problem', PROBLEM);
      return { askedAt, open: () => (isOpen = true) };
    }

    it('asks for the settings again until it is open', async () => {
      const db = databaseOpensLater();
      shell.reply('database_problem', null);
      shell.reply('auth_status', authRecord());
      render(<App />);
      await act(() => vi.advanceTimersByTimeAsync(500));
      db.open();
      await act(() => vi.advanceTimersByTimeAsync(1000));
      expect(db.askedAt).toHaveLength(3);
      expect(screen.getByRole('navigation')).toBeInTheDocument();
      expect(useAppStore.getState().toast).toBeNull();
    });

    it('keeps asking, less often but never gives up, shows why, and goes on once it opens', async () => {
      const db = databaseOpensLater();
      shell.reply('auth_status', authRecord({ configured: false }));
      render(<App />);
      await act(() => vi.advanceTimersByTimeAsync(120_000));
      const gaps = db.askedAt.slice(1).map((at, i) => at - db.askedAt[i]);
      expect(gaps.slice(0, 4)).toEqual([200, 400, 800, 1600]);
      expect(Math.max(...gaps)).toBe(2000);
      expect(db.askedAt.at(-1)).toBeGreaterThan(db.askedAt[0] + 118_000);
      expect(screen.getByText(SPLASH)).toBeInTheDocument();
      expect(screen.getByText(PROBLEM)).toBeInTheDocument();
      expect(shell.commands()).not.toContain('auth_status');
      expect(useAppStore.getState().toast).toBeNull();

      db.open();
      await act(() => vi.advanceTimersByTimeAsync(2000));
      expect(screen.getByText('onboarding view, 0 clicks')).toBeInTheDocument();
      expect(screen.queryByText(PROBLEM)).toBeNull();
    });
  });

  it.each<[boolean, string | null, 'onboarding' | 'main']>([
    [true, null, 'main'],
    [true, '', 'main'],
    [true, '1', 'main'],
    [false, null, 'onboarding'],
    [false, '', 'onboarding'],
    [false, '1', 'main'],
    [false, 'yes', 'main'],
  ])('configured %s with the skip flag %j shows the %s layout', async (configured, flag, layout) => {
    if (flag !== null) localStorage.setItem(SKIP_ONBOARDING_KEY, flag);
    answerStartup(authRecord({ configured, verified: configured }));
    render(<App />);
    expect(await screen.findByRole('banner')).toHaveTextContent('Talvora');
    expect(screen.queryByRole('navigation') !== null).toBe(layout === 'main');
    const shown = layout === 'main' ? 'dashboard view' : 'onboarding view';
    expect(screen.getByRole('button', { name: new RegExp(shown) })).toBeInTheDocument();
  });

  it('moves between the layouts when the account status changes', async () => {
    answerStartup(authRecord({ configured: false, verified: false }));
    render(<App />);
    await screen.findByRole('banner');
    expect(screen.queryByRole('navigation')).toBeNull();
    act(() => useAppStore.getState().setAuth(authRecord()));
    expect(screen.getByRole('navigation')).toBeInTheDocument();
    act(() => useAppStore.getState().setAuth(authRecord({ configured: false })));
    expect(screen.queryByRole('navigation')).toBeNull();
  });

  it('shows the view of the page, made afresh each time its page is chosen', async () => {
    await mainLayout();
    const main = screen.getByRole('main');
    await userEvent.click(screen.getByRole('button', { name: 'dashboard view, 0 clicks' }));
    expect(main).toHaveTextContent('dashboard view, 1 clicks');
    await userEvent.click(screen.getByRole('button', { name: 'History' }));
    expect(main).toHaveTextContent('history view, 0 clicks');
    await userEvent.click(screen.getByRole('button', { name: 'Dashboard' }));
    expect(main).toHaveTextContent('dashboard view, 0 clicks');
  });

  it('leaves the view area empty for a page without a view', async () => {
    await mainLayout();
    act(() => useAppStore.getState().setPage('nowhere'));
    expect(screen.getByRole('main')).toBeEmptyDOMElement();
  });

  it('ends its subscriptions when unmounted', async () => {
    const { unmount } = await mainLayout();
    unmount();
    expect(shell.subscriptions('capture')).toBe(0);
    expect(shell.subscriptions('hotkey')).toBe(0);
  });
});

describe('capture events', () => {
  it.each<[string, string | null, string | null, { tone: string; message: string } | null]>([
    ['recording', null, null, null],
    ['transcribing', null, null, null],
    ['complete', 'hello world', null, { tone: 'ok', message: 'Transcribed' }],
    ['complete', 'hello world', '', { tone: 'ok', message: 'Transcribed' }],
    ['complete', 'hello world', 'Typed, but not kept in the history: database or disk is full', {
      tone: 'error',
      message: 'Typed, but not kept in the history: database or disk is full',
    }],
    ['error', null, 'Microphone returned silence. Check your input device.', {
      tone: 'error',
      message: 'Microphone returned silence. Check your input device.',
    }],
    ['error', null, '', null],
    ['error', null, null, null],
    ['cancelled', null, null, null],
  ])('%s (text %j, error %j) raises %j', async (state, text, error, notice) => {
    await mainLayout();
    act(() => shell.emit('capture', { state, text, error }));
    expect(useAppStore.getState().capture).toBe(state);
    const toast = useAppStore.getState().toast;
    expect(toast && { tone: toast.tone, message: toast.message }).toEqual(notice);
  });

  it('turns one dictation into the title bar status and the notice', async () => {
    await mainLayout();
    const banner = screen.getByRole('banner');
    act(() => shell.emit('capture', { state: 'recording', text: null, error: null }));
    expect(banner).toHaveTextContent('Listening');
    act(() => shell.emit('capture', { state: 'transcribing', text: null, error: null }));
    expect(banner).toHaveTextContent('Transcribing');
    expect(banner).not.toHaveTextContent('Listening');
    act(() => shell.emit('capture', { state: 'complete', text: 'x', error: null }));
    expect(banner).not.toHaveTextContent('Transcribing');
    expect(screen.getByRole('status')).toHaveTextContent('Transcribed');
  });
});

describe('hotkey events', () => {
  function press(kind: string, mode: string) {
    act(() => shell.emit('hotkey', { kind, mode }));
  }

  it.each<[string, [string, string][], string[]]>([
    ['push to talk', [['pressed', 'ptt'], ['released', 'ptt']], ['start_capture', 'stop_capture']],
    ['push to talk ignores toggled', [['toggled', 'ptt']], []],
    ['toggle alternates from start', [['toggled', 'toggle'], ['toggled', 'toggle'], ['toggled', 'toggle']], [
      'start_capture',
      'stop_capture',
      'start_capture',
    ]],
    ['toggle ignores pressed and released', [['pressed', 'toggle'], ['released', 'toggle']], []],
    ['an unknown mode counts as toggle', [['toggled', 'hold'], ['pressed', 'hold']], ['start_capture']],
  ])('%s', async (_name, events, expected) => {
    shell.reply('start_capture', null);
    shell.reply('stop_capture', 'text');
    await mainLayout();
    for (const [kind, mode] of events) press(kind, mode);
    await settle();
    expect(shell.commands().slice(2)).toEqual(expected);
    expect(useAppStore.getState().toast).toBeNull();
  });

  it('goes by the mode in the event, not by the settings', async () => {
    shell.reply('start_capture', null);
    await mainLayout();
    expect(useAppStore.getState().settings?.hotkeyMode).toBe('ptt');
    press('toggled', 'toggle');
    await settle();
    expect(shell.commands().slice(2)).toEqual(['start_capture']);
  });

  it('shows a failed call as an error notice and does not wait for one call before the next', async () => {
    const start = shell.defer('start_capture');
    shell.fail('stop_capture', 'no capture running');
    await mainLayout();
    press('pressed', 'ptt');
    press('released', 'ptt');
    await settle();
    expect(shell.commands().slice(2)).toEqual(['start_capture', 'stop_capture']);
    expect(useAppStore.getState().toast).toMatchObject({ tone: 'error', message: 'no capture running' });
    start.resolve(null);
    await settle();
    expect(useAppStore.getState().toast?.message).toBe('no capture running');
  });

  it('keeps the toggle flag after a failed start, so the next press stops', async () => {
    shell.fail('start_capture', 'no default input device');
    shell.fail('stop_capture', 'no capture running');
    await mainLayout();
    press('toggled', 'toggle');
    await settle();
    expect(useAppStore.getState().toast?.message).toBe('no default input device');
    press('toggled', 'toggle');
    await settle();
    expect(useAppStore.getState().toast?.message).toBe('no capture running');
    press('toggled', 'toggle');
    await settle();
    expect(shell.commands().slice(2)).toEqual(['start_capture', 'stop_capture', 'start_capture']);
  });

  it('starts afresh with the flag off after a reload', async () => {
    shell.fail('start_capture', 'capture already running');
    shell.reply('stop_capture', 'text');
    const first = await mainLayout();
    press('toggled', 'toggle');
    await settle();
    first.unmount();
    await renderSubscribed();
    press('toggled', 'toggle');
    await settle();
    expect(useAppStore.getState().toast?.message).toBe('capture already running');
    press('toggled', 'toggle');
    await settle();
    expect(shell.commands().filter((c) => c.endsWith('_capture'))).toEqual([
      'start_capture',
      'start_capture',
      'stop_capture',
    ]);
  });

  it('answers the hotkey on the splash too', async () => {
    shell.fail('get_settings', 'disk I/O error');
    shell.reply('start_capture', null);
    await renderSubscribed();
    press('pressed', 'ptt');
    await settle();
    expect(shell.commands()).toEqual(['get_settings', 'start_capture']);
    expect(screen.getByText(SPLASH)).toBeInTheDocument();
  });
});
