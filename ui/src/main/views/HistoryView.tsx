import { useCallback, useEffect, useMemo, useState } from 'react';
import { api, errorText } from '../api';
import { useAppStore } from '../store';
import type { HistoryEntry } from '../types';
import { HistoryList } from './HistoryList';
import { writeClipboard } from './writeClipboard';

const HISTORY_LIMIT = 500;

export function HistoryView() {
  const capture = useAppStore((s) => s.capture);
  const showToast = useAppStore((s) => s.showToast);
  const [rows, setRows] = useState<HistoryEntry[]>([]);
  const [search, setSearch] = useState('');
  // Lower-cased once per load rather than at every keystroke.
  const lowered = useMemo(() => rows.map((row) => row.text.toLowerCase()), [rows]);

  const loadHistory = useCallback(async () => {
    try {
      setRows(await api.listHistory(HISTORY_LIMIT));
    } catch (error) {
      showToast('error', errorText(error));
    }
  }, [showToast]);

  useEffect(() => {
    void loadHistory();
  }, [capture, loadHistory]);

  // Failures of these three show nothing; the list stays as it was.
  const clearAll = async () => {
    if (!window.confirm("Clear all history? This can't be undone.")) return;
    try {
      await api.clearHistory();
    } catch {
      return;
    }
    await loadHistory();
  };

  // The stored text is fetched again; a failed fetch writes nothing to the clipboard.
  const copy = useCallback(
    async (id: string) => {
      try {
        await writeClipboard(api.copyHistoryEntry(id));
      } catch {
        return;
      }
      showToast('ok', 'Copied to clipboard');
    },
    [showToast],
  );

  const remove = useCallback(
    async (id: string) => {
      try {
        await api.deleteHistoryEntry(id);
      } catch {
        return;
      }
      await loadHistory();
    },
    [loadHistory],
  );

  // Plain lower-casing (the default Unicode mapping, not the locale's); the search is not trimmed.
  const shown = useMemo(() => {
    if (search === '') return rows;
    const needle = search.toLowerCase();
    return rows.filter((_row, i) => lowered[i].includes(needle));
  }, [rows, lowered, search]);
  return (
    <div className="mx-auto max-w-4xl space-y-5 p-7">
      <header className="flex items-start justify-between">
        <div>
          <h1 className="text-2xl font-semibold tracking-tight">History</h1>
          <p className="mt-1 text-[13px] text-text-mid">
            Everything you've dictated. Stored locally only.
          </p>
        </div>
        <button
          type="button"
          onClick={clearAll}
          className="h-8 rounded-md border border-line-base px-3 text-[12px] text-text-mid transition-colors hover:bg-bg-hover"
        >
          Clear all
        </button>
      </header>

      <input
        type="text"
        value={search}
        onChange={(e) => setSearch(e.target.value)}
        placeholder="Search transcripts…"
        className="h-9 w-full rounded-md border border-line-base bg-bg-panel px-3 text-[13px] focus:border-accent focus:outline-none"
      />

      <HistoryList
        rows={shown}
        empty={
          <div className="p-8 text-center text-[12.5px] text-text-low">
            {rows.length === 0 ? 'No history yet.' : 'No matches for that search.'}
          </div>
        }
        onCopy={copy}
        onDelete={remove}
      />
    </div>
  );
}
