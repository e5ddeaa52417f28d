import { Copy, Trash2 } from 'lucide-react';
import clsx from 'clsx';
import { memo, type Ref, useState } from 'react';
import { formatDuration, formatRelativeTime } from '../format';
import type { HistoryEntry } from '../types';
import { capitalize } from './capitalize';
import { IconButton } from './IconButton';

// One transcription of the history list; its two actions show while the pointer is over it.
// The action icons are vector drawings of several elements each, most of a row's elements: they
// are built when the pointer or the focus first comes to the row, still unseen then (the actions
// fade in), so that drawing rows builds only text.
export const HistoryRow = memo(function HistoryRow({
  ref,
  row,
  first,
  onCopy,
  onDelete,
}: {
  ref?: Ref<HTMLDivElement>;
  row: HistoryEntry;
  /** The first row shown has no rule above it. */
  first: boolean;
  onCopy: (id: string) => void;
  onDelete: (id: string) => void;
}) {
  const [iconsBuilt, setIconsBuilt] = useState(false);
  const buildIcons = () => setIconsBuilt(true);
  return (
    <div
      ref={ref}
      onPointerEnter={iconsBuilt ? undefined : buildIcons}
      onFocus={iconsBuilt ? undefined : buildIcons}
      className={clsx(
        'group p-4',
        !first && 'border-t border-line-subtle',
      )}
    >
      <div className="whitespace-pre-wrap text-[13px] leading-relaxed text-text-high">{row.text}</div>
      <div className="mt-2 flex items-center justify-between">
        <div className="flex gap-2 text-[11px] text-text-low">
          <span>{formatRelativeTime(row.createdAt)}</span>
          <span>•</span>
          <span>{row.wordCount} words</span>
          <span>•</span>
          <span>{formatDuration(row.durationMs)}</span>
          <span>•</span>
          <span>{capitalize(row.engine)}</span>
          {row.injected && (
            <>
              <span>•</span>
              <span className="text-signal-ok">injected</span>
            </>
          )}
        </div>
        <div className="flex gap-1 opacity-0 transition-opacity group-hover:opacity-100">
          <IconButton label="Copy" onClick={() => onCopy(row.id)}>
            {iconsBuilt && <Copy size={13} />}
          </IconButton>
          <IconButton label="Delete" destructive onClick={() => onDelete(row.id)}>
            {iconsBuilt && <Trash2 size={13} />}
          </IconButton>
        </div>
      </div>
    </div>
  );
});
