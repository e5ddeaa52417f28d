// Which rows of a long list of wrapped texts are in the page: those near the visible part of the
// scrolling area and the few the keyboard needs; the others stand as spacers of their height.
// Heights not yet measured are estimated from the text's length and the width it wraps in.

/** The row's text: 13 px at line height 1.625. */
export const LINE_HEIGHT = 13 * 1.625;
/** A row without its text: 16 px padding, 8 px gap, the 28 px row of buttons, 16 px padding. */
export const ROW_CHROME = 16 + 8 + 28 + 16;
/** The line above every row but the first. */
export const SEPARATOR = 1;
// Average advance of the 13 px sans text, widened a little for what word wrapping leaves unused.
const CHAR_WIDTH = 6.9;

/** Rows in a range, the end not included. */
export interface Range {
  start: number;
  end: number;
}

/** The visible part of the scrolling area in the list's own coordinates. */
export interface View {
  top: number;
  bottom: number;
}

/** Lines of pre-wrapped text: each line break starts a line, each paragraph wraps by length. */
export function estimateTextLines(text: string, textWidth: number): number {
  if (text === '') return 0;
  const perLine = Math.max(1, Math.floor(textWidth / CHAR_WIDTH));
  let lines = 0;
  for (const paragraph of text.split('\n')) {
    lines += Math.max(1, Math.ceil(paragraph.length / perLine));
  }
  return lines;
}

/** A row's height without its separator. */
export function estimateRowHeight(text: string, textWidth: number): number {
  return ROW_CHROME + estimateTextLines(text, textWidth) * LINE_HEIGHT;
}

/** Where each row starts, and last the list's height: row i spans offsets[i] to offsets[i + 1]. */
export function rowOffsets(heights: readonly number[]): Float64Array {
  const offsets = new Float64Array(heights.length + 1);
  for (let i = 0; i < heights.length; i++) {
    offsets[i + 1] = offsets[i] + heights[i] + (i > 0 ? SEPARATOR : 0);
  }
  return offsets;
}

/** The row at height y of the list; above the list the first, below it the last. */
export function rowAt(offsets: Float64Array, y: number): number {
  let low = 0;
  let high = offsets.length - 2;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (offsets[middle] <= y) low = middle;
    else high = middle - 1;
  }
  return low;
}

/**
 * The rows to put in the page, in order and merged where they touch: those within `overscan` of
 * the view, and each row of `keep` (the first and last, so that Tab enters the list at either end;
 * the focused row's neighbours, so that Tab goes on to them).
 */
export function windowRanges(
  offsets: Float64Array,
  view: View,
  overscan: number,
  keep: readonly number[],
): Range[] {
  const count = offsets.length - 1;
  if (count <= 0) return [];
  const ranges: Range[] = [];
  const shown = view.bottom + overscan > 0 && view.top - overscan < offsets[count];
  if (shown) {
    ranges.push({ start: rowAt(offsets, view.top - overscan), end: rowAt(offsets, view.bottom + overscan) + 1 });
  }
  for (const row of keep) {
    if (row >= 0 && row < count) ranges.push({ start: row, end: row + 1 });
  }
  ranges.sort((a, b) => a.start - b.start);
  const merged: Range[] = [];
  for (const range of ranges) {
    const last = merged[merged.length - 1];
    if (last && range.start <= last.end) last.end = Math.max(last.end, range.end);
    else merged.push({ ...range });
  }
  return merged;
}

export function sameRanges(a: readonly Range[], b: readonly Range[]): boolean {
  return a.length === b.length && a.every((range, i) => range.start === b[i].start && range.end === b[i].end);
}

/**
 * How far to scroll so that what the user looks at stays put when heights change: the row at the
 * top of the view keeps its distance from it. This web view has no scroll anchoring of its own.
 */
export function anchorShift(before: Float64Array, after: Float64Array, viewTop: number): number {
  if (viewTop <= 0 || before.length < 2 || before.length !== after.length) return 0;
  const anchor = rowAt(before, viewTop);
  return after[anchor] - before[anchor];
}

interface SizeAt {
  width: number;
  height: number;
}

/** Row heights by row id: as measured at a text width where known, else estimated for it. */
export class RowHeights {
  private readonly measured = new Map<string, SizeAt>();
  private readonly estimated = new Map<string, SizeAt>();

  heightOf(id: string, text: string, width: number): number {
    const measured = this.measured.get(id);
    if (measured && measured.width === width) return measured.height;
    let estimate = this.estimated.get(id);
    if (!estimate || estimate.width !== width) {
      estimate = { width, height: estimateRowHeight(text, width) };
      this.estimated.set(id, estimate);
    }
    return estimate.height;
  }

  /** Keeps a measured height; false when it is the one already known for that width. */
  measure(id: string, height: number, width: number): boolean {
    const known = this.measured.get(id);
    if (known && known.width === width && known.height === height) return false;
    this.measured.set(id, { width, height });
    return true;
  }
}
