import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { notice, renderView, SETTINGS, useViewFixture } from '../../test/viewFixture';
import { useAppStore } from '../store';
import type { Settings } from '../types';
import { SettingsView } from './SettingsView';

const shell = useViewFixture();

const DEVICES = [
  { name: 'Built-in Microphone', isDefault: true, channels: 2, sampleRate: 48000 },
  { name: 'USB Headset', isDefault: false, channels: 1, sampleRate: 16000 },
  { name: 'USB Headset', isDefault: false, channels: 1, sampleRate: 44100 },
];

// The native side stores whatever it is given and hands it back.
function storeSettings() {
  shell().handle('update_settings', ({ settings }) => settings);
}

function stored(): Settings {
  return useAppStore.getState().settings!;
}

describe('SettingsView', () => {
  it('sends the whole record on every change and shows only what came back', async () => {
    shell().reply('list_input_devices', DEVICES);
    const pending = shell().defer<Settings>('update_settings');
    await renderView(<SettingsView />);
    await userEvent.click(screen.getByRole('button', { name: /^Cloud/ }));
    expect(shell().callsTo('update_settings')).toEqual([{ settings: { ...SETTINGS, engine: 'cloud' } }]);
    expect(screen.getByRole('button', { name: /^Cloud/ })).toHaveAttribute('aria-pressed', 'false');
    expect(screen.queryByText('Language')).toBeNull();
    await act(async () => pending.resolve({ ...SETTINGS, engine: 'cloud' }));
    expect(screen.getByRole('button', { name: /^Cloud/ })).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getByText('Language')).toBeInTheDocument();

    storeSettings();
    await userEvent.selectOptions(screen.getByDisplayValue('Auto-detect'), 'ja');
    expect(stored().cloudLanguage).toBe('ja');
    await userEvent.click(screen.getByRole('button', { name: /^On-device/ }));
    expect(screen.queryByText('Language')).toBeNull();
    expect(stored()).toEqual({ ...SETTINGS, cloudLanguage: 'ja' });
    // The tile already chosen still sends.
    await userEvent.click(screen.getByRole('button', { name: /^On-device/ }));
    expect(shell().callsTo('update_settings')).toHaveLength(4);
  });

  it('keeps the former value of a control when the write fails', async () => {
    shell().reply('list_input_devices', []);
    shell().fail('update_settings', 'database not initialized');
    await renderView(<SettingsView />);
    const box = screen.getByLabelText(/Type results into the active app/);
    await userEvent.click(box);
    expect(notice()).toBe('database not initialized');
    expect(box).toBeChecked();
    expect(stored()).toEqual(SETTINGS);
  });

  it('writes the three behaviour boxes', async () => {
    shell().reply('list_input_devices', []);
    storeSettings();
    await renderView(<SettingsView />);
    await userEvent.click(screen.getByLabelText(/Type results into the active app/));
    await userEvent.click(screen.getByLabelText('Play start / stop sounds'));
    await userEvent.click(screen.getByLabelText('Launch Talvora at login'));
    expect(stored()).toEqual({ ...SETTINGS, autoInject: false, playSounds: true, launchAtLogin: true });
    expect(screen.getByText('When off, results are only saved to history. You can copy them manually.')).toBeInTheDocument();
  });

  it('changes the mode through set_binding and shows a refusal without a prefix', async () => {
    shell().reply('list_input_devices', []);
    shell().reply('set_binding', { mode: 'toggle', binding: SETTINGS.hotkeyBinding });
    shell().reply('get_settings', { ...SETTINGS, hotkeyMode: 'toggle' });
    await renderView(<SettingsView />);
    await userEvent.selectOptions(screen.getByLabelText('Hotkey mode'), 'Toggle on / off');
    expect(shell().callsTo('set_binding')).toEqual([{ binding: 'Ctrl+Shift+F9', mode: 'toggle' }]);
    await waitFor(() => expect(screen.getByLabelText('Hotkey mode')).toHaveValue('toggle'));
    shell().fail('set_binding', 'hotkey Control+Shift+F9 is already in use by another application');
    await userEvent.selectOptions(screen.getByLabelText('Hotkey mode'), 'Hold to talk');
    await waitFor(() => expect(notice()).toBe('hotkey Control+Shift+F9 is already in use by another application'));
    expect(screen.getByLabelText('Hotkey mode')).toHaveValue('toggle');
  });

  it('lists the microphones, keeps an unknown stored name on "System default"', async () => {
    shell().reply('list_input_devices', DEVICES);
    useAppStore.setState({ settings: { ...SETTINGS, inputDevice: 'Gone Away' } });
    storeSettings();
    await renderView(<SettingsView />);
    const list = screen.getByLabelText('Microphone');
    expect(within(list).getAllByRole('option').map((o) => o.textContent)).toEqual([
      'System default',
      'Built-in Microphone (default)',
      'USB Headset',
      'USB Headset',
    ]);
    expect(list).toHaveValue('');
    expect(stored().inputDevice).toBe('Gone Away');
    await userEvent.selectOptions(list, within(list).getAllByRole('option')[3]);
    expect(stored().inputDevice).toBe('USB Headset');
    await userEvent.selectOptions(list, 'System default');
    expect(stored().inputDevice).toBeNull();
  });

  it('tests the microphone: the level bar, its cap, and a failure', async () => {
    shell().reply('list_input_devices', []);
    shell().reply('test_microphone', 0.5);
    await renderView(<SettingsView />);
    expect(screen.queryByRole('meter')).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Test' }));
    expect(screen.getByRole('button', { name: 'Test' }).textContent).toBe(' Test');
    expect(await screen.findByRole('meter')).toHaveStyle({ width: '50%' });
    expect(shell().callsTo('test_microphone')).toEqual([{}]);

    act(() => useAppStore.setState({ settings: { ...SETTINGS, inputDevice: 'USB Headset' } }));
    shell().reply('test_microphone', 1.7);
    await userEvent.click(screen.getByRole('button', { name: 'Test' }));
    await waitFor(() => expect(screen.getByRole('meter')).toHaveStyle({ width: '100%' }));
    expect(shell().callsTo('test_microphone')[1]).toEqual({ device: 'USB Headset' });

    shell().fail('test_microphone', 'no default input device');
    await userEvent.click(screen.getByRole('button', { name: 'Test' }));
    await waitFor(() => expect(notice()).toBe('no default input device'));
    expect(screen.queryByRole('meter')).toBeNull();
  });

  it('offers only "System default" when the device list fails', async () => {
    shell().fail('list_input_devices', 'backend disconnected');
    await renderView(<SettingsView />);
    expect(within(screen.getByLabelText('Microphone')).getAllByRole('option')).toHaveLength(1);
    expect(notice()).toBeNull();
  });
});

describe('HotkeyRecorder in the settings view', () => {
  async function arm() {
    shell().reply('list_input_devices', []);
    shell().reply('pause_hotkey', null);
    await renderView(<SettingsView />);
    await userEvent.click(screen.getByRole('button', { name: 'Ctrl+Shift+F9' }));
    expect(await screen.findByRole('button', { name: 'Press a key…' })).toHaveFocus();
  }

  it('records a chord: the grab is let go while armed and taken back before set_binding', async () => {
    await arm();
    shell().reply('set_binding', { mode: 'ptt', binding: 'Ctrl+Shift+F9' });
    shell().reply('get_settings', SETTINGS);
    // A modifier alone names nothing: still armed.
    fireEvent.keyDown(window, { code: 'ControlLeft', key: 'Control', ctrlKey: true });
    expect(screen.getByRole('button', { name: 'Press a key…' })).toBeInTheDocument();
    // The chord equal to the current hotkey.
    fireEvent.keyDown(window, { code: 'F9', key: 'F9', ctrlKey: true, shiftKey: true });
    await waitFor(() => expect(shell().commands()).toContain('get_settings'));
    expect(shell().commands()).toEqual(['list_input_devices', 'pause_hotkey', 'pause_hotkey', 'set_binding', 'get_settings']);
    expect(shell().callsTo('pause_hotkey')).toEqual([{ paused: true }, { paused: false }]);
    expect(shell().callsTo('set_binding')).toEqual([{ binding: 'Ctrl+Shift+F9', mode: 'ptt' }]);
    expect(screen.getByRole('button', { name: 'Ctrl+Shift+F9' })).toBeInTheDocument();
  });

  it('takes Tab and Escape as keys, keeping the focus and stopping the event', async () => {
    await arm();
    shell().reply('set_binding', {});
    shell().reply('get_settings', { ...SETTINGS, hotkeyBinding: 'Tab' });
    const seen: string[] = [];
    document.addEventListener('keydown', (e) => seen.push(e.key));
    const event = new KeyboardEvent('keydown', { code: 'Tab', key: 'Tab', bubbles: true, cancelable: true });
    act(() => void window.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    expect(seen).toEqual([]);
    await waitFor(() => expect(screen.getByRole('button', { name: 'Tab' })).toBeInTheDocument());
    expect(screen.getByRole('button', { name: 'Tab' })).toHaveFocus();
    expect(stored().hotkeyBinding).toBe('Tab');
  });

  it('reports a refusal with "Hotkey not accepted: " and keeps the binding shown', async () => {
    await arm();
    shell().fail('set_binding', 'unsupported key: f13');
    fireEvent.keyDown(window, { code: 'F13', key: 'F13' });
    await waitFor(() => expect(notice()).toBe('Hotkey not accepted: unsupported key: f13'));
    expect(screen.getByRole('button', { name: 'Ctrl+Shift+F9' })).toBeInTheDocument();
    expect(stored()).toEqual(SETTINGS);
    expect(shell().commands()).not.toContain('get_settings');
  });

  it('goes back to rest on losing the focus, reporting nothing and taking the grab back', async () => {
    await arm();
    act(() => screen.getByRole('button', { name: 'Press a key…' }).blur());
    expect(screen.getByRole('button', { name: 'Ctrl+Shift+F9' })).toBeInTheDocument();
    expect(shell().callsTo('pause_hotkey')).toEqual([{ paused: true }, { paused: false }]);
    fireEvent.keyDown(window, { code: 'KeyK', key: 'k', ctrlKey: true });
    expect(shell().callsTo('set_binding')).toEqual([]);
  });

  it('gives the grab back when the view goes while armed', async () => {
    shell().reply('list_input_devices', []);
    shell().reply('pause_hotkey', null);
    const view = await renderView(<SettingsView />);
    await userEvent.click(screen.getByRole('button', { name: 'Ctrl+Shift+F9' }));
    await screen.findByRole('button', { name: 'Press a key…' });
    view.unmount();
    expect(shell().callsTo('pause_hotkey')).toEqual([{ paused: true }, { paused: false }]);
  });

  // Another program may take the chord while the grab is let go: the hotkey then no longer
  // works, and the user is told, whichever way the recorder goes back to rest.
  it.each([
    ['losing the focus', () => act(() => screen.getByRole('button', { name: 'Press a key…' }).blur())],
    ['leaving the view', (view: { unmount: () => void }) => view.unmount()],
  ])('says so when the grab cannot be taken back after %s', async (_, toRest) => {
    shell().reply('list_input_devices', []);
    shell().reply('pause_hotkey', null);
    const view = await renderView(<SettingsView />);
    await userEvent.click(screen.getByRole('button', { name: 'Ctrl+Shift+F9' }));
    await screen.findByRole('button', { name: 'Press a key…' });
    const taken = 'hotkey Control+Shift+F9 is already in use by another application';
    shell().fail('pause_hotkey', taken);
    await toRest(view);
    await waitFor(() => expect(useAppStore.getState().toast?.message).toBe('Hotkey not accepted: ' + taken));
    expect(useAppStore.getState().toast?.tone).toBe('error');
    expect(shell().callsTo('pause_hotkey')).toEqual([{ paused: true }, { paused: false }]);
  });

  it('shows "Set hotkey" for an empty binding', async () => {
    useAppStore.setState({ settings: { ...SETTINGS, hotkeyBinding: '' } });
    shell().reply('list_input_devices', []);
    await renderView(<SettingsView />);
    expect(screen.getByRole('button', { name: 'Set hotkey' })).toHaveClass('kbd', 'min-w-[140px]');
  });
});
