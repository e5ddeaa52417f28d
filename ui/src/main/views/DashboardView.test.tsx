import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { historyRow, notice, useViewFixture } from '../../test/viewFixture';
import { useAppStore } from '../store';
import type { StatsSummary } from '../types';
import { DashboardView } from './DashboardView';

const shell = useViewFixture();

function summary(changes: Partial<StatsSummary>): StatsSummary {
  return {
    totalTranscriptions: 0,
    totalWords: 0,
    totalSpeakingSeconds: 0,
    wordsPerMinute: 0,
    lastSevenDays: [],
    lastTranscribedAt: null,
    ...changes,
  };
}

function card(label: string) {
  return screen.getByText(label).parentElement!.lastElementChild!.textContent;
}

describe('DashboardView', () => {
  it('shows zeros and the empty text before the first replies and with no history', async () => {
    const pending = shell().defer('summary');
    render(<DashboardView />);
    expect([card('Transcriptions'), card('Words'), card('WPM')]).toEqual(['0', '0', '0.0']);
    expect(screen.getByText('No transcriptions yet. Try the hotkey or "Try now" above.')).toBeInTheDocument();
    shell().reply('list_history', []);
    await act(async () => pending.resolve(summary({})));
    expect(shell().callsTo('list_history')).toEqual([{ limit: 5 }]);
    expect(card('WPM')).toBe('0.0');
  });

  it('groups totals by the locale, never words per minute, and lists the recent rows', async () => {
    shell().reply('summary', summary({ totalTranscriptions: 12345, totalWords: 1234567, wordsPerMinute: 142.5 }));
    shell().reply('list_history', [
      historyRow('<b>first</b> & more', { engine: 'cloud' }),
      historyRow('', {}),
      historyRow('one', { wordCount: 1 }),
    ]);
    render(<DashboardView />);
    await screen.findByText('<b>first</b> & more');
    expect([card('Transcriptions'), card('Words'), card('WPM')]).toEqual(['12,345', '1,234,567', '142.5']);
    const empty = screen.getByText('empty');
    expect(empty).toHaveClass('italic', 'text-text-low');
    const first = screen.getByText('<b>first</b> & more').parentElement!;
    expect(within(first).getByText('5m ago')).toBeInTheDocument();
    expect(within(first).getByText('Cloud')).toBeInTheDocument();
    expect(screen.getByText('1 words')).toBeInTheDocument();
    expect(document.querySelector('b')).toBeNull();
  });

  it('stops the load at a failed summary and keeps what it showed', async () => {
    shell().fail('summary', 'database not initialized');
    render(<DashboardView />);
    await waitFor(() => expect(notice()).toBe('database not initialized'));
    expect(shell().commands()).toEqual(['summary']);
    expect(card('Transcriptions')).toBe('0');
  });

  it('reloads on every change of the capture state', async () => {
    shell().reply('summary', summary({}));
    shell().reply('list_history', []);
    render(<DashboardView />);
    await waitFor(() => expect(shell().commands()).toHaveLength(2));
    act(() => useAppStore.getState().setCapture('recording'));
    act(() => useAppStore.getState().setCapture('transcribing'));
    act(() => useAppStore.getState().setCapture('complete'));
    await waitFor(() => expect(shell().callsTo('summary')).toHaveLength(4));
  });

  it('names the hotkey and the engine: local with its model, or the cloud model', () => {
    shell().reply('summary', summary({}));
    shell().reply('list_history', []);
    const { unmount } = render(<DashboardView />);
    expect(screen.getByText('Ctrl+Shift+F9')).toHaveClass('kbd');
    expect(screen.getByText(/^Hold/)).toHaveTextContent(
      'Hold Ctrl+Shift+F9 anywhere on your desktop to dictate. Talvora will type the result wherever your cursor is.',
    );
    expect(screen.getByText('Local engine • ggml-base.en')).toBeInTheDocument();
    expect(screen.getByText('Five seconds, current engine (local). Goes to the active window.')).toBeInTheDocument();
    unmount();
    act(() => useAppStore.setState({ settings: { ...useAppStore.getState().settings!, engine: 'cloud' } }));
    render(<DashboardView />);
    expect(screen.getByText('Cloud engine • whisper-large-v3')).toBeInTheDocument();
    expect(screen.getByText('Five seconds, current engine (cloud). Goes to the active window.')).toBeInTheDocument();
  });

  it('runs a quick capture: busy until it ends, its failure as a notice', async () => {
    shell().reply('summary', summary({}));
    shell().reply('list_history', []);
    const capture = shell().defer('transcribe_now');
    render(<DashboardView />);
    await userEvent.click(screen.getByRole('button', { name: 'Try now' }));
    expect(screen.getByRole('button', { name: 'Listening…' })).toBeDisabled();
    await act(async () => capture.reject('Microphone returned silence. Check your input device.'));
    expect(notice()).toBe('Microphone returned silence. Check your input device.');
    expect(screen.getByRole('button', { name: 'Try now' })).toBeEnabled();
    // A hotkey recording disables it too.
    act(() => useAppStore.getState().setCapture('recording'));
    expect(screen.getByRole('button', { name: 'Listening…' })).toBeDisabled();
  });

  it('opens the history from "View all →"', async () => {
    shell().reply('summary', summary({}));
    shell().reply('list_history', []);
    render(<DashboardView />);
    await userEvent.click(screen.getByRole('button', { name: 'View all →' }));
    expect(useAppStore.getState().page).toBe('history');
  });
});
