import { type FocusEvent, type ReactNode, useLayoutEffect, useReducer, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import type { HistoryEntry } from '../types';
import { HistoryRow } from './HistoryRow';
import {
  anchorShift,
  type Range,
  RowHeights,
  rowOffsets,
  sameRanges,
  SEPARATOR,
  type View,
  windowRanges,
} from './rowWindow';

// Rows drawn beyond each edge of the view, so that a scroll step finds them already there.
const OVERSCAN = 100;
// Without layout (page tests) nothing can be measured: a first screenful at this width is drawn.
const FALLBACK_VIEW_HEIGHT = 800;
const FALLBACK_TEXT_WIDTH = 800;
// A row's text is inset by the row's 16 px padding on each side.
const ROW_INSET = 32;

/** What the page's last drawing used, read by the measuring that follows it. */
interface Drawn {
  rows: readonly HistoryEntry[];
  width: number;
  ranges: Range[];
  keep: number[];
}

function scrollParent(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    if (/(auto|scroll|overlay)/.test(getComputedStyle(node).overflowY)) return node;
  }
  return null;
}

function textWidth(list: HTMLElement): number {
  return list.clientWidth > ROW_INSET ? list.clientWidth - ROW_INSET : FALLBACK_TEXT_WIDTH;
}

/** The visible part of the scrolling area, measured from the top of the list's first row. */
function readView(list: HTMLElement, scroller: HTMLElement | null): View {
  const top = scroller ? scroller.getBoundingClientRect().top : 0;
  const height = scroller ? scroller.clientHeight : window.innerHeight;
  if (!height) return { top: 0, bottom: FALLBACK_VIEW_HEIGHT };
  const listTop = list.getBoundingClientRect().top + list.clientTop;
  return { top: top - listTop, bottom: top - listTop + height };
}

// Rows to keep in the page whatever is in view: the first and the last, so that Tab enters the
// list at either end, and the focused row's neighbours, so that Tab and Shift+Tab go on to them.
function keptRows(rows: readonly HistoryEntry[], focusedId: string | null): number[] {
  const keep = [0, rows.length - 1];
  const focused = focusedId === null ? -1 : rows.findIndex((row) => row.id === focusedId);
  if (focused >= 0) keep.push(focused - 1, focused, focused + 1);
  return keep;
}

/**
 * The history's list panel. Only the rows near the view of the scrolling area are in the page;
 * spacers of the others' height keep the scroll bar, the scroll position and the total height as
 * if all were there. Rows are measured once drawn; when a measured row above the view differs from
 * its estimate, the scroll position moves by the difference, so that nothing seen moves.
 */
export function HistoryList({
  rows,
  empty,
  onCopy,
  onDelete,
}: {
  rows: readonly HistoryEntry[];
  /** Shown in the panel in place of rows when there are none. */
  empty: ReactNode;
  onCopy: (id: string) => void;
  onDelete: (id: string) => void;
}) {
  const listRef = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLElement | null>(null);
  const heights = useRef(new RowHeights()).current;
  const elements = useRef(new Map<string, HTMLDivElement>()).current;
  const rowRefs = useRef(new Map<string, (element: HTMLDivElement | null) => void>()).current;
  const observer = useRef<ResizeObserver | null>(null);
  const drawn = useRef<Drawn | null>(null);
  const pendingScroll = useRef(0);
  // The view and the text width as last read: a drawing for any reason (a keystroke, a reload)
  // starts from them, so that it needs no second one.
  const seen = useRef<View>({ top: 0, bottom: window.innerHeight || FALLBACK_VIEW_HEIGHT });
  const measuredWidth = useRef(FALLBACK_TEXT_WIDTH);
  const [, redraw] = useReducer((count: number) => count + 1, 0);
  const [focusedId, setFocusedId] = useState<string | null>(null);

  const offsetsAt = (list: readonly HistoryEntry[], at: number) =>
    rowOffsets(list.map((row) => heights.heightOf(row.id, row.text, at)));

  const width = measuredWidth.current;
  const keep = keptRows(rows, focusedId);
  const offsets = offsetsAt(rows, width);
  const ranges = windowRanges(offsets, seen.current, OVERSCAN, keep);

  const refFor = (id: string) => {
    let ref = rowRefs.get(id);
    if (!ref) {
      ref = (element) => {
        const old = elements.get(id);
        if (old) observer.current?.unobserve(old);
        if (element) {
          elements.set(id, element);
          observer.current?.observe(element);
        } else {
          elements.delete(id);
        }
      };
      rowRefs.set(id, ref);
    }
    return ref;
  };

  // Measures the rows in the page, keeps what the user looks at in place, and draws again when the
  // view now needs other rows or the width changed. `flush` draws at once (outside React's own
  // updates, so that the frame being made shows it).
  const sync = (flush: boolean) => {
    const list = listRef.current;
    const last = drawn.current;
    if (!list || !last) return;
    const at = textWidth(list);
    const view = readView(list, scroller.current);
    const before = offsetsAt(last.rows, last.width);
    last.rows.forEach((row, i) => {
      const element = elements.get(row.id);
      const height = element?.getBoundingClientRect().height ?? 0;
      if (height > 0) heights.measure(row.id, height - (i > 0 ? SEPARATOR : 0), at);
    });
    const after = offsetsAt(last.rows, at);
    const shift = anchorShift(before, after, view.top);
    seen.current = { top: view.top + shift, bottom: view.bottom + shift };
    measuredWidth.current = at;
    const needed = windowRanges(after, seen.current, OVERSCAN, last.keep);
    if (at !== last.width || !sameRanges(needed, last.ranges)) {
      // The spacers change with the drawing: the scroll position follows once they are in place.
      pendingScroll.current += shift;
      if (flush) flushSync(redraw);
      else redraw();
    } else if (shift !== 0 && scroller.current) {
      scroller.current.scrollTop += shift;
    }
  };
  const syncRef = useRef(sync);
  syncRef.current = sync;

  useLayoutEffect(() => {
    const list = listRef.current!;
    const area = scrollParent(list);
    scroller.current = area;
    const onScroll = () => syncRef.current(true);
    const target: HTMLElement | Window = area ?? window;
    target.addEventListener('scroll', onScroll, { passive: true });
    if (typeof ResizeObserver !== 'undefined') {
      // Width changes rewrap every row; a changed view height needs other rows; a drawn row may
      // change size later (a font arriving).
      const resize = new ResizeObserver(() => syncRef.current(true));
      observer.current = resize;
      resize.observe(list);
      if (area) resize.observe(area);
      for (const element of elements.values()) resize.observe(element);
    }
    return () => {
      target.removeEventListener('scroll', onScroll);
      observer.current?.disconnect();
      observer.current = null;
    };
  }, []);

  // After each drawing, before it is shown.
  useLayoutEffect(() => {
    drawn.current = { rows, width, ranges, keep };
    if (pendingScroll.current !== 0 && scroller.current) {
      scroller.current.scrollTop += pendingScroll.current;
    }
    pendingScroll.current = 0;
    sync(false);
  });

  const onFocus = (event: FocusEvent) => {
    for (const [id, element] of elements) {
      if (element.contains(event.target as Node)) {
        setFocusedId(id);
        return;
      }
    }
  };
  const onBlur = (event: FocusEvent) => {
    if (!listRef.current?.contains(event.relatedTarget)) setFocusedId(null);
  };

  const children: ReactNode[] = [];
  let end = 0;
  const spacer = (to: number) => {
    const height = offsets[to] - offsets[end];
    if (height > 0) children.push(<div key={`gap-${end}`} aria-hidden="true" style={{ height }} />);
  };
  for (const range of ranges) {
    spacer(range.start);
    for (let i = range.start; i < range.end; i++) {
      const row = rows[i];
      children.push(
        <HistoryRow
          key={row.id}
          ref={refFor(row.id)}
          row={row}
          first={i === 0}
          onCopy={onCopy}
          onDelete={onDelete}
        />,
      );
    }
    end = range.end;
  }
  spacer(rows.length);

  return (
    <div
      ref={listRef}
      onFocus={onFocus}
      onBlur={onBlur}
      className="rounded-xl border border-line-subtle bg-bg-panel"
    >
      {rows.length === 0 && empty}
      {children}
    </div>
  );
}
