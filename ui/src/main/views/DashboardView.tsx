import { Mic, Zap } from 'lucide-react';
import { useEffect, useState } from 'react';
import { api, errorText } from '../api';
import { formatRelativeTime } from '../format';
import { useAppStore } from '../store';
import type { HistoryEntry, StatsSummary } from '../types';
import { capitalize } from './capitalize';
import { StatCard } from './StatCard';

export function DashboardView() {
  const settings = useAppStore((s) => s.settings);
  const capture = useAppStore((s) => s.capture);
  const showToast = useAppStore((s) => s.showToast);
  const setPage = useAppStore((s) => s.setPage);
  const [summary, setSummary] = useState<StatsSummary | null>(null);
  const [recent, setRecent] = useState<HistoryEntry[]>([]);
  const [busy, setBusy] = useState(false);

  // Every change of the capture state reloads: the row of a finished dictation is stored by then.
  useEffect(() => {
    const loadDashboard = async () => {
      try {
        setSummary(await api.summary());
        setRecent(await api.listHistory(5));
      } catch (error) {
        showToast('error', errorText(error));
      }
    };
    void loadDashboard();
  }, [capture, showToast]);

  const tryNow = async () => {
    setBusy(true);
    try {
      await api.transcribeNow();
    } catch (error) {
      showToast('error', errorText(error));
    } finally {
      setBusy(false);
    }
  };

  const engine = settings?.engine ?? '';
  const listening = busy || capture === 'recording';
  return (
    <div className="mx-auto max-w-4xl space-y-7 p-7">
      <header>
        <h1 className="text-2xl font-semibold tracking-tight">Dashboard</h1>
        <p className="mt-1 text-[13px] text-text-mid">
          Hold <span className="kbd">{settings?.hotkeyBinding}</span> anywhere on your desktop to
          dictate. Talvora will type the result wherever your cursor is.
        </p>
      </header>

      <div className="grid grid-cols-3 gap-3">
        <StatCard label="Transcriptions" value={(summary?.totalTranscriptions ?? 0).toLocaleString()} />
        <StatCard label="Words" value={(summary?.totalWords ?? 0).toLocaleString()} />
        <StatCard label="WPM" value={(summary?.wordsPerMinute ?? 0).toFixed(1)} />
      </div>

      <section className="rounded-xl border border-line-subtle bg-bg-panel p-5">
        <div className="mb-4 flex items-center justify-between">
          <div>
            <div className="text-[13px] font-medium text-text-high">Quick capture</div>
            <div className="mt-0.5 text-[12px] text-text-mid">
              Five seconds, current engine ({engine}). Goes to the active window.
            </div>
          </div>
          <button
            type="button"
            onClick={tryNow}
            disabled={listening}
            className="inline-flex h-9 items-center gap-2 rounded-md bg-accent px-3.5 text-[13px] font-medium text-bg-base transition-colors hover:bg-accent-glow disabled:opacity-50"
          >
            <Mic size={14} />
            {listening ? 'Listening…' : 'Try now'}
          </button>
        </div>
        <div className="flex items-center gap-2 text-[12px] text-text-low">
          <Zap size={13} />
          <span>
            {engine === 'local'
              ? `Local engine • ${settings?.localModel}`
              : 'Cloud engine • whisper-large-v3'}
          </span>
        </div>
      </section>

      <section>
        <div className="mb-3 flex items-center justify-between">
          <h2 className="text-[13px] font-medium text-text-high">Recent</h2>
          <button
            type="button"
            onClick={() => setPage('history')}
            className="text-[12px] text-text-mid transition-colors hover:text-text-high"
          >
            View all →
          </button>
        </div>
        <div className="divide-y divide-line-subtle rounded-xl border border-line-subtle bg-bg-panel">
          {recent.length === 0 ? (
            <div className="p-6 text-center text-[12.5px] text-text-low">
              No transcriptions yet. Try the hotkey or "Try now" above.
            </div>
          ) : (
            recent.map((row) => (
              <div key={row.id} className="p-3.5">
                <div className="truncate text-[13px] text-text-high">
                  {row.text === '' ? <span className="italic text-text-low">empty</span> : row.text}
                </div>
                <div className="mt-1 flex gap-2 text-[11px] text-text-low">
                  <span>{formatRelativeTime(row.createdAt)}</span>
                  <span>•</span>
                  <span>{row.wordCount} words</span>
                  <span>•</span>
                  <span>{capitalize(row.engine)}</span>
                </div>
              </div>
            ))
          )}
        </div>
      </section>
    </div>
  );
}
