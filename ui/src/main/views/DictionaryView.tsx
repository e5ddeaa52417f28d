import { Plus, Trash2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import { api, errorText } from '../api';
import { useAppStore } from '../store';
import type { DictEntry } from '../types';
import { IconButton } from './IconButton';

export const EMPTY_ENTRY: DictEntry = {
  id: '',
  spoken: '',
  replacement: '',
  caseSensitive: false,
  enabled: true,
  updatedAt: '',
};

const FIELD =
  'h-9 w-full rounded-md border border-line-base bg-bg-base px-3 text-[13px] focus:border-accent focus:outline-none';
const LABEL = 'mb-1 block text-[11px] uppercase tracking-wider text-text-low';

export function DictionaryView() {
  const showToast = useAppStore((s) => s.showToast);
  const [entries, setEntries] = useState<DictEntry[]>([]);
  const [form, setForm] = useState<DictEntry>(EMPTY_ENTRY);

  const loadEntries = async () => {
    try {
      setEntries(await api.listEntries());
    } catch (error) {
      showToast('error', errorText(error));
    }
  };

  useEffect(() => {
    void loadEntries();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const add = async () => {
    if (form.spoken.trim() === '' || form.replacement.trim() === '') {
      showToast('error', 'Both fields are required.');
      return;
    }
    try {
      await api.upsertEntry(form);
    } catch (error) {
      showToast('error', errorText(error));
      return;
    }
    setForm(EMPTY_ENTRY);
    await loadEntries();
  };

  // Switching and deleting report nothing on failure: the row keeps what was loaded.
  const toggle = async (entry: DictEntry) => {
    try {
      await api.upsertEntry({ ...entry, enabled: !entry.enabled });
    } catch {
      return;
    }
    await loadEntries();
  };

  const remove = async (id: string) => {
    try {
      await api.deleteEntry(id);
    } catch {
      return;
    }
    await loadEntries();
  };

  return (
    <div className="mx-auto max-w-4xl space-y-5 p-7">
      <header>
        <h1 className="text-2xl font-semibold tracking-tight">Dictionary</h1>
        <p className="mt-1 text-[13px] text-text-mid">
          Teach Talvora your jargon. When you say the phrase on the left, it's swapped for the text
          on the right before being typed.
        </p>
      </header>

      <section className="space-y-3 rounded-xl border border-line-subtle bg-bg-panel p-4">
        <div className="grid grid-cols-[1fr_1fr_auto] items-end gap-3">
          <label>
            <span className={LABEL}>When I say</span>
            <input
              type="text"
              value={form.spoken}
              onChange={(e) => setForm({ ...form, spoken: e.target.value })}
              placeholder="use effect"
              className={FIELD}
            />
          </label>
          <label>
            <span className={LABEL}>Replace with</span>
            <input
              type="text"
              value={form.replacement}
              onChange={(e) => setForm({ ...form, replacement: e.target.value })}
              placeholder="useEffect"
              className={FIELD}
            />
          </label>
          <button
            type="button"
            onClick={add}
            className="inline-flex h-9 items-center gap-2 rounded-md bg-accent px-4 text-[13px] font-medium text-bg-base transition-colors hover:bg-accent-glow"
          >
            <Plus size={14} /> Add
          </button>
        </div>
        <label className="flex cursor-pointer items-center gap-2 text-[12px] text-text-mid">
          <input
            type="checkbox"
            checked={form.caseSensitive}
            onChange={(e) => setForm({ ...form, caseSensitive: e.target.checked })}
            className="accent-accent"
          />
          Case-sensitive match
        </label>
      </section>

      <div className="divide-y divide-line-subtle rounded-xl border border-line-subtle bg-bg-panel">
        {entries.length === 0 ? (
          <div className="p-8 text-center text-[12.5px] text-text-low">
            No dictionary entries yet. Add one above.
          </div>
        ) : (
          entries.map((entry) => (
            <div key={entry.id} className="group flex items-center gap-3 px-4 py-3">
              <div className="grid min-w-0 flex-1 grid-cols-2 gap-3 font-mono text-[13px]">
                <span className="truncate text-text-mid">"{entry.spoken}"</span>
                <span className="truncate text-text-high">→ {entry.replacement}</span>
              </div>
              <label className="flex cursor-pointer items-center gap-1.5 text-[11px] text-text-low">
                <input
                  type="checkbox"
                  checked={entry.enabled}
                  onChange={() => toggle(entry)}
                  className="accent-accent"
                />
                enabled
              </label>
              <IconButton
                label="Delete"
                destructive
                onClick={() => remove(entry.id)}
                className="opacity-0 group-hover:opacity-100"
              >
                <Trash2 size={13} />
              </IconButton>
            </div>
          ))
        )}
      </div>
    </div>
  );
}
