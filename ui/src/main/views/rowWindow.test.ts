import { describe, expect, it } from 'vitest';
import {
  anchorShift,
  estimateRowHeight,
  estimateTextLines,
  LINE_HEIGHT,
  ROW_CHROME,
  RowHeights,
  rowAt,
  rowOffsets,
  windowRanges,
} from './rowWindow';

// Five rows of 100 px (plus the 1 px separator from the second on): tops 0, 100, 201, 302, 403.
const FIVE = rowOffsets([100, 100, 100, 100, 100]);

describe('row window', () => {
  it.each<[string, string, number]>([
    ['an empty text has no line', '', 0],
    ['a short text one', 'hello', 1],
    ['a long text wraps by length', 'x'.repeat(250), 3],
    ['each line break starts a line, an empty one too', 'a\n\nb', 3],
    ['a wrapped paragraph after a break', `a\n${'x'.repeat(150)}`, 3],
  ])('estimates lines: %s', (_name, text, lines) => {
    // 690 px hold 100 of the estimate's characters.
    expect(estimateTextLines(text, 690)).toBe(lines);
  });

  it('estimates a row as its fixed parts and its lines, and narrower means taller', () => {
    expect(estimateRowHeight('', 690)).toBe(ROW_CHROME);
    expect(estimateRowHeight('hello', 690)).toBe(ROW_CHROME + LINE_HEIGHT);
    expect(estimateRowHeight('x'.repeat(250), 345)).toBeGreaterThan(estimateRowHeight('x'.repeat(250), 690));
  });

  it('places rows one after another with a separator above all but the first', () => {
    expect([...FIVE]).toEqual([0, 100, 201, 302, 403, 504]);
    expect([...rowOffsets([])]).toEqual([0]);
  });

  it.each<[string, number, number]>([
    ['above the list: the first', -50, 0],
    ['a row top belongs to that row', 201, 2],
    ['inside a row', 250, 2],
    ['below the list: the last', 9999, 4],
  ])('finds the row at a height: %s', (_name, y, row) => {
    expect(rowAt(FIVE, y)).toBe(row);
  });

  it.each<[string, { top: number; bottom: number }, number[], { start: number; end: number }[]]>([
    ['the top of the list with the header above it', { top: -160, bottom: 150 }, [], [{ start: 0, end: 2 }]],
    ['the middle', { top: 210, bottom: 290 }, [], [{ start: 2, end: 3 }]],
    ['the view above the list: nothing but what is kept', { top: -400, bottom: -100 }, [0, 4], [{ start: 0, end: 1 }, { start: 4, end: 5 }]],
    ['kept rows apart from the view stay apart', { top: 210, bottom: 290 }, [0, 4], [{ start: 0, end: 1 }, { start: 2, end: 3 }, { start: 4, end: 5 }]],
    ['kept rows next to the view join it', { top: 210, bottom: 290 }, [1, 3], [{ start: 1, end: 4 }]],
    ['kept rows outside the list are ignored', { top: 210, bottom: 290 }, [-1, 5], [{ start: 2, end: 3 }]],
  ])('chooses the rows to draw: %s', (_name, view, keep, ranges) => {
    expect(windowRanges(FIVE, view, 0, keep)).toEqual(ranges);
  });

  it('draws the overscan beyond both edges, and nothing of an empty list', () => {
    expect(windowRanges(FIVE, { top: 210, bottom: 290 }, 20, [])).toEqual([{ start: 1, end: 4 }]);
    expect(windowRanges(rowOffsets([]), { top: 0, bottom: 800 }, 20, [0, -1])).toEqual([]);
  });

  it.each<[string, number[], number, number]>([
    ['a row above the view measured taller moves the view down with it', [100, 140, 100, 100, 100], 250, 40],
    ['the row at the top of the view keeps its top where it was', [100, 100, 60, 100, 100], 250, 0],
    ['rows below the view change nothing', [100, 100, 100, 300, 300], 250, 0],
    ['with the list top in view nothing moves', [300, 100, 100, 100, 100], -20, 0],
    ['rows above measured shorter move the view up', [50, 80, 100, 100, 100], 320, -70],
  ])('keeps what is seen in place: %s', (_name, measured, viewTop, shift) => {
    expect(anchorShift(FIVE, rowOffsets(measured), viewTop)).toBe(shift);
  });

  it('uses a measured height only at the width it was measured at', () => {
    const heights = new RowHeights();
    const estimate = estimateRowHeight('hello', 700);
    expect(heights.heightOf('a', 'hello', 700)).toBe(estimate);
    expect(heights.measure('a', 95, 700)).toBe(true);
    expect(heights.measure('a', 95, 700)).toBe(false);
    expect(heights.heightOf('a', 'hello', 700)).toBe(95);
    expect(heights.heightOf('a', 'hello', 500)).toBe(estimateRowHeight('hello', 500));
  });
});
