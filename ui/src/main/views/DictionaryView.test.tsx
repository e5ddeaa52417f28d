import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { notice, renderView, useViewFixture } from '../../test/viewFixture';
import type { DictEntry } from '../types';
import { DictionaryView, EMPTY_ENTRY } from './DictionaryView';

const shell = useViewFixture();

const RULE: DictEntry = {
  id: '1b4e28ba-2fa1-41d2-883f-0016d3cca427',
  spoken: 'use effect',
  replacement: 'useEffect',
  caseSensitive: true,
  enabled: true,
  updatedAt: '2025-03-01T10:00:00+00:00',
};

async function fill(spoken: string, replacement: string) {
  if (spoken) await userEvent.type(screen.getByPlaceholderText('use effect'), spoken);
  if (replacement) await userEvent.type(screen.getByPlaceholderText('useEffect'), replacement);
}

describe('DictionaryView', () => {
  it('shows the empty line until rules arrive, and after a failed load', async () => {
    shell().fail('list_entries', 'database not initialized');
    await renderView(<DictionaryView />);
    expect(screen.getByText('No dictionary entries yet. Add one above.')).toBeInTheDocument();
    expect(notice()).toBe('database not initialized');
  });

  it.each([
    ['spoken empty', '', 'x'],
    ['replacement empty', 'x', ''],
    ['spoken only spaces', '   ', 'x'],
  ])('refuses a blank field (%s) without sending', async (_name, spoken, replacement) => {
    shell().reply('list_entries', []);
    await renderView(<DictionaryView />);
    await fill(spoken, replacement);
    await userEvent.click(screen.getByRole('button', { name: 'Add' }));
    expect(notice()).toBe('Both fields are required.');
    expect(shell().commands()).toEqual(['list_entries']);
  });

  it('adds the texts exactly as typed, then empties the form and reloads', async () => {
    shell().reply('list_entries', []);
    shell().handle('upsert_entry', ({ entry }) => ({ ...(entry as DictEntry), id: 'new' }));
    await renderView(<DictionaryView />);
    await fill('open paren ', ' (');
    await userEvent.click(screen.getByLabelText('Case-sensitive match'));
    shell().reply('list_entries', [{ ...RULE, spoken: 'open paren ', replacement: ' (' }]);
    await userEvent.click(screen.getByRole('button', { name: 'Add' }));
    expect(shell().callsTo('upsert_entry')).toEqual([
      { entry: { ...EMPTY_ENTRY, spoken: 'open paren ', replacement: ' (', caseSensitive: true } },
    ]);
    await screen.findByText('"open paren "');
    expect(screen.getByPlaceholderText('use effect')).toHaveValue('');
    expect(screen.getByPlaceholderText('useEffect')).toHaveValue('');
    expect(screen.getByLabelText('Case-sensitive match')).not.toBeChecked();
  });

  it('keeps the form on a failed add; a second press before the reply sends a second rule', async () => {
    shell().reply('list_entries', []);
    await renderView(<DictionaryView />);
    await fill('a', 'b');
    const first = shell().defer('upsert_entry');
    const second = shell().defer('upsert_entry');
    await userEvent.click(screen.getByRole('button', { name: 'Add' }));
    await userEvent.click(screen.getByRole('button', { name: 'Add' }));
    expect(shell().callsTo('upsert_entry')).toHaveLength(2);
    await act(async () => first.reject('database is locked'));
    expect(notice()).toBe('database is locked');
    expect(screen.getByPlaceholderText('use effect')).toHaveValue('a');
    await act(async () => second.resolve({ ...RULE, id: 'x' }));
  });

  it('switches a rule by sending it whole with enabled inverted; the box follows the reload', async () => {
    shell().reply('list_entries', [RULE, { ...RULE, id: 'twin' }]);
    await renderView(<DictionaryView />);
    expect(screen.getAllByText('"use effect"')).toHaveLength(2);
    const pending = shell().defer('upsert_entry');
    const box = within(screen.getAllByText('"use effect"')[0].closest('.group') as HTMLElement).getByRole('checkbox');
    await userEvent.click(box);
    expect(box).toBeChecked();
    expect(shell().callsTo('upsert_entry')).toEqual([{ entry: { ...RULE, enabled: false } }]);
    shell().reply('list_entries', [{ ...RULE, enabled: false }, { ...RULE, id: 'twin' }]);
    await act(async () => pending.resolve({ ...RULE, enabled: false }));
    await waitFor(() => expect(box).not.toBeChecked());
  });

  it('deletes without asking; a failed delete or switch shows nothing and keeps the row', async () => {
    shell().reply('list_entries', [RULE]);
    shell().fail('delete_entry', 'database is locked');
    shell().fail('upsert_entry', 'database is locked');
    await renderView(<DictionaryView />);
    const row = screen.getByText('"use effect"').closest('.group') as HTMLElement;
    await userEvent.click(within(row).getByRole('button', { name: 'Delete' }));
    await userEvent.click(within(row).getByRole('checkbox'));
    expect(notice()).toBeNull();
    expect(shell().callsTo('list_entries')).toHaveLength(1);

    shell().reply('delete_entry', null);
    shell().reply('list_entries', []);
    await userEvent.click(within(row).getByRole('button', { name: 'Delete' }));
    await screen.findByText('No dictionary entries yet. Add one above.');
    expect(shell().callsTo('delete_entry')).toEqual([{ id: RULE.id }, { id: RULE.id }]);
  });

  it('shows outside text as typed', async () => {
    shell().reply('list_entries', [{ ...RULE, spoken: '<script>x()</script>', replacement: '<img src=x>' }]);
    await renderView(<DictionaryView />);
    expect(screen.getByText('"<script>x()</script>"')).toBeInTheDocument();
    expect(screen.getByText('→ <img src=x>')).toBeInTheDocument();
    expect(document.querySelector('.group img, .group script')).toBeNull();
  });
});
