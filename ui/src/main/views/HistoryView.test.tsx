import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { historyRow, notice, renderView, useViewFixture } from '../../test/viewFixture';
import { useAppStore } from '../store';
import { HistoryView } from './HistoryView';

const shell = useViewFixture();

const ROWS = [
  historyRow('Hello World', { injected: true, durationMs: 61_500 }),
  historyRow('say hello\nagain'),
  historyRow(''),
  historyRow('nospace'),
  historyRow('<img src=x onerror="window.ran=1">'),
];

function shownTexts(): string[] {
  return [...document.querySelectorAll('.group:not([hidden])')].map(
    (row) => row.firstElementChild!.textContent!,
  );
}

let clipboardWrites: string[];
beforeEach(() => {
  clipboardWrites = [];
  // The web view's clipboard interface; jsdom has none.
  Object.defineProperty(navigator, 'clipboard', {
    configurable: true,
    value: { writeText: async (text: string) => void clipboardWrites.push(text) },
  });
});
afterEach(() => vi.restoreAllMocks());

describe('HistoryView', () => {
  it('asks for 500 rows and shows each with its meta line, outside text as text', async () => {
    shell().reply('list_history', ROWS);
    await renderView(<HistoryView />);
    expect(shell().callsTo('list_history')).toEqual([{ limit: 500 }]);
    expect(shownTexts()).toEqual(ROWS.map((r) => r.text));
    const first = screen.getByText('Hello World').parentElement!;
    expect(within(first).getByText('1m 2s')).toBeInTheDocument();
    expect(within(first).getByText('injected')).toHaveClass('text-signal-ok');
    expect(within(first).getAllByText('•')).toHaveLength(4);
    const second = screen.getByText(/say hello/).parentElement!;
    expect(within(second).queryByText('injected')).toBeNull();
    expect(within(second).getAllByText('•')).toHaveLength(3);
    expect(screen.getByText(/say hello/)).toHaveClass('whitespace-pre-wrap');
    expect(document.querySelector('.group img')).toBeNull();
  });

  it.each<[string, string, string[] | string]>([
    ['capitals find lower case, inside words too', 'HELLO', ['Hello World', 'say hello\nagain']],
    ['one space finds only texts with a space', ' ', ['Hello World', 'say hello\nagain', '<img src=x onerror="window.ran=1">']],
    ['a search that matches nothing', 'zzz', 'No matches for that search.'],
  ])('search: %s', async (_name, search, expected) => {
    shell().reply('list_history', ROWS);
    await renderView(<HistoryView />);
    await userEvent.type(screen.getByPlaceholderText('Search transcripts…'), search);
    if (typeof expected === 'string') expect(screen.getByText(expected)).toBeInTheDocument();
    else expect(shownTexts()).toEqual(expected);
    expect(shell().callsTo('list_history')).toHaveLength(1);
  });

  it('says "No history yet." when nothing is stored, and keeps the list on a failed load', async () => {
    shell().reply('list_history', []);
    await renderView(<HistoryView />);
    expect(screen.getByText('No history yet.')).toBeInTheDocument();
    shell().fail('list_history', 'disk I/O error');
    act(() => useAppStore.getState().setCapture('recording'));
    await waitFor(() => expect(notice()).toBe('disk I/O error'));
    expect(screen.getByText('No history yet.')).toBeInTheDocument();
  });

  it('clears only on a confirming answer', async () => {
    shell().reply('list_history', ROWS);
    shell().reply('clear_history', null);
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    await renderView(<HistoryView />);
    await userEvent.click(screen.getByRole('button', { name: 'Clear all' }));
    expect(confirm).toHaveBeenCalledWith("Clear all history? This can't be undone.");
    expect(shell().commands()).toEqual(['list_history']);
    expect(shownTexts()).toHaveLength(ROWS.length);

    confirm.mockReturnValue(true);
    shell().reply('list_history', []);
    await userEvent.click(screen.getByRole('button', { name: 'Clear all' }));
    await screen.findByText('No history yet.');
    expect(shell().commands()).toEqual(['list_history', 'clear_history', 'list_history']);
  });

  it('deletes without asking and reloads, keeping the search; a failed delete shows nothing', async () => {
    shell().reply('list_history', ROWS);
    shell().reply('delete_history_entry', null);
    const confirm = vi.spyOn(window, 'confirm');
    await renderView(<HistoryView />);
    await userEvent.type(screen.getByPlaceholderText('Search transcripts…'), 'hello');
    shell().reply('list_history', ROWS.slice(1));
    const row = screen.getByText('Hello World').closest('.group') as HTMLElement;
    await userEvent.click(within(row).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(shownTexts()).toEqual(['say hello\nagain']));
    expect(shell().callsTo('delete_history_entry')).toEqual([{ id: 'id-Hello World' }]);
    expect(screen.getByPlaceholderText('Search transcripts…')).toHaveValue('hello');
    expect(confirm).not.toHaveBeenCalled();

    shell().fail('delete_history_entry', 'database is locked');
    await userEvent.click(within(screen.getByText(/say hello/).closest('.group') as HTMLElement).getByRole('button', { name: 'Delete' }));
    expect(shell().callsTo('list_history')).toHaveLength(2);
    expect(notice()).toBeNull();
  });

  it.each<[string, (row: HTMLElement) => Promise<void>]>([
    ['the pointer', (row) => userEvent.hover(row)],
    ['the keyboard focus', async (row) => act(() => within(row).getByRole('button', { name: 'Copy' }).focus())],
  ])("draws a row's two action icons once %s reaches it", async (_name, reach) => {
    shell().reply('list_history', ROWS);
    await renderView(<HistoryView />);
    const row = screen.getByText('Hello World').closest('.group') as HTMLElement;
    const icons = () => [...row.querySelectorAll('button')].map((button) => button.querySelectorAll('svg').length);
    expect(icons()).toEqual([0, 0]);
    await reach(row);
    expect(icons()).toEqual([1, 1]);
    expect(document.querySelectorAll('.group svg')).toHaveLength(2);
  });

  describe('with many rows', () => {
    const MANY = Array.from({ length: 500 }, (_, i) => historyRow(`row ${i} of the long list`));

    it('draws a first screenful and the last row, and a search draws the first of its matches', async () => {
      shell().reply('list_history', MANY);
      await renderView(<HistoryView />);
      const drawn = shownTexts();
      expect(drawn.length).toBeLessThan(30);
      expect(drawn.slice(0, 3)).toEqual(MANY.slice(0, 3).map((r) => r.text));
      expect(drawn.at(-1)).toBe('row 499 of the long list');

      await userEvent.type(screen.getByPlaceholderText('Search transcripts…'), 'row 4');
      expect(shownTexts().slice(0, 3)).toEqual(['row 4 of the long list', 'row 40 of the long list', 'row 41 of the long list']);
      expect(shownTexts().at(-1)).toBe('row 499 of the long list');
    });

    it("Tab goes on through the rows' buttons past the first screenful, and Shift+Tab back", async () => {
      shell().reply('list_history', MANY);
      await renderView(<HistoryView />);
      const drawnAtFirst = shownTexts().length;
      screen.getByPlaceholderText('Search transcripts…').focus();
      for (let i = 0; i < 2 * drawnAtFirst; i++) await userEvent.tab();
      const reached = (document.activeElement as HTMLElement).closest('.group')!;
      expect(document.activeElement).toHaveAccessibleName('Delete');
      expect(reached.firstElementChild!.textContent).toBe(`row ${drawnAtFirst - 1} of the long list`);
      await userEvent.tab();
      expect(document.activeElement).toHaveAccessibleName('Copy');
      expect(document.activeElement!.closest('.group')!.firstElementChild!.textContent).toBe(`row ${drawnAtFirst} of the long list`);
      await userEvent.tab({ shift: true });
      await userEvent.tab({ shift: true });
      expect(document.activeElement!.closest('.group')).toBe(reached);
    });
  });

  it('copies the stored text fetched again, and says so only when it was written', async () => {
    shell().reply('list_history', ROWS);
    shell().reply('copy_history_entry', 'Hello World, as stored');
    await renderView(<HistoryView />);
    const row = screen.getByText('Hello World').closest('.group') as HTMLElement;
    await userEvent.click(within(row).getByRole('button', { name: 'Copy' }));
    await waitFor(() => expect(notice()).toBe('Copied to clipboard'));
    expect(clipboardWrites).toEqual(['Hello World, as stored']);
    expect(shell().callsTo('copy_history_entry')).toEqual([{ id: 'id-Hello World' }]);

    act(() => useAppStore.getState().dismissToast());
    shell().fail('copy_history_entry', 'entry not found');
    await userEvent.click(within(row).getByRole('button', { name: 'Copy' }));
    await waitFor(() => expect(shell().callsTo('copy_history_entry')).toHaveLength(2));
    expect(clipboardWrites).toHaveLength(1);
    expect(notice()).toBeNull();
  });
});
