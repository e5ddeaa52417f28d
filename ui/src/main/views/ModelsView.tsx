import { Check, Download, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { api, onModelDownload, errorText } from '../api';
import { formatSize } from '../format';
import { useAppStore } from '../store';
import type { DownloadProgress, ModelInfo } from '../types';
import { IconButton } from './IconButton';

// Not capped at 100: a server that announces too little shows what it sends.
export function downloadPercent(progress: DownloadProgress | undefined): number {
  if (!progress || progress.total === 0) return 0;
  return (progress.bytes / progress.total) * 100;
}

function inProgress(progress: DownloadProgress | undefined): boolean {
  return !!progress && !progress.done && progress.error === null;
}

export function ModelsView() {
  const showToast = useAppStore((s) => s.showToast);
  const [models, setModels] = useState<ModelInfo[]>([]);
  const [progressByName, setProgressByName] = useState<Record<string, DownloadProgress>>({});

  // Replies after the view is gone change nothing in it; their notices still show.
  const live = useRef(true);
  const loadModels = useCallback(async () => {
    try {
      const list = await api.listModels();
      if (live.current) setModels(list);
    } catch (error) {
      showToast('error', errorText(error));
    }
  }, [showToast]);

  useEffect(() => {
    live.current = true;
    void loadModels();
    // Every report is drawn; none is dropped or merged here.
    const unsubscribe = onModelDownload((progress) => {
      if (!live.current) return;
      setProgressByName((all) => ({ ...all, [progress.name]: progress }));
      if (progress.done) void loadModels();
    });
    return () => {
      live.current = false;
      unsubscribe.then((stop) => stop()).catch(() => {});
    };
  }, [loadModels]);

  const download = (name: string) => {
    api.downloadModel(name).catch((error) => showToast('error', errorText(error)));
  };
  const cancel = (name: string) => {
    api.cancelDownload(name).catch(() => {});
  };
  const remove = async (name: string) => {
    try {
      await api.deleteModel(name);
    } catch {
      return; // nothing shown: the row stays installed
    }
    await loadModels();
  };

  return (
    <div className="mx-auto max-w-4xl space-y-5 p-7">
      <header>
        <h1 className="text-2xl font-semibold tracking-tight">Models</h1>
        <p className="mt-1 text-[13px] text-text-mid">
          Whisper models for on-device transcription. Bigger = more accurate, slower, more RAM.
        </p>
      </header>

      <div className="divide-y divide-line-subtle rounded-xl border border-line-subtle bg-bg-panel">
        {models.map((model) => {
          const progress = progressByName[model.name];
          const running = inProgress(progress);
          const percent = downloadPercent(progress);
          return (
            <div key={model.name} className="flex items-center gap-4 px-4 py-3">
              <div className="min-w-0 flex-1">
                <div className="text-[13px] text-text-high">{model.label}</div>
                <div className="mt-0.5 flex gap-2 text-[11px] text-text-low">
                  <span>{formatSize(model.sizeMb)}</span>
                  <span>•</span>
                  <span>{model.language === 'en' ? 'English' : 'Multilingual'}</span>
                  <span>•</span>
                  <span className="font-mono">{model.name}</span>
                </div>
                {running && (
                  <div className="mt-2 h-1 overflow-hidden rounded-full bg-bg-base">
                    <div
                      role="progressbar"
                      className="h-full bg-accent transition-all"
                      style={{ width: `${percent.toFixed(1)}%` }}
                    />
                  </div>
                )}
              </div>
              {model.installed ? (
                <div className="flex items-center gap-2">
                  <span className="inline-flex items-center gap-1.5 text-[12px] text-signal-ok">
                    <Check size={14} /> Installed
                  </span>
                  <IconButton label="Delete" destructive large onClick={() => remove(model.name)}>
                    <Trash2 size={14} />
                  </IconButton>
                </div>
              ) : running ? (
                <button
                  type="button"
                  onClick={() => cancel(model.name)}
                  className="h-8 rounded-md border border-line-base px-3 text-[12px] text-text-mid transition-colors hover:bg-bg-hover"
                >
                  {Math.floor(percent + 0.5)}% — Cancel
                </button>
              ) : (
                <button
                  type="button"
                  onClick={() => download(model.name)}
                  className="inline-flex h-8 items-center gap-1.5 rounded-md bg-accent px-3 text-[12px] font-medium text-bg-base transition-colors hover:bg-accent-glow"
                >
                  <Download size={14} /> Download
                </button>
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}
