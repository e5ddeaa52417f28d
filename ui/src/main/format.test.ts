import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { formatDuration, formatRelativeTime, formatSize } from './format';

describe('formatDuration', () => {
  it.each([
    [0, '0ms'],
    [850, '850ms'],
    [999, '999ms'],
    [1000, '1.0s'],
    [1500, '1.5s'],
    [12000, '12.0s'],
    [59_940, '59.9s'],
    // A rounded 60 carries into the next unit.
    [59_949, '59.9s'],
    [59_950, '1m 0s'],
    [59_999, '1m 0s'],
    [60_000, '1m 0s'],
    [61_500, '1m 2s'],
    [119_499, '1m 59s'],
    [119_500, '2m 0s'],
    [119_999, '2m 0s'],
    [120_000, '2m 0s'],
    [125_000, '2m 5s'],
    [3_599_500, '60m 0s'],
    [3_600_000, '60m 0s'],
  ])('%d ms gives %s', (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });
});

describe('formatSize', () => {
  it.each([
    [75, '75 MB'],
    [466, '466 MB'],
    [1023, '1023 MB'],
    [1024, '1.0 GB'],
    [1500, '1.5 GB'],
    [3100, '3.0 GB'],
  ])('%d MB gives %s', (mb, text) => {
    expect(formatSize(mb)).toBe(text);
  });
});

describe('formatRelativeTime', () => {
  const NOW = Date.parse('2025-03-12T12:00:00.000+00:00');
  const ago = (seconds: number) => new Date(NOW - seconds * 1000).toISOString().replace('Z', '+00:00');

  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(NOW);
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    [0, 'just now'],
    [59, 'just now'],
    [-30, 'just now'],
    [60, '1m ago'],
    [3599, '59m ago'],
    [3600, '1h ago'],
    [86_399, '23h ago'],
    [86_400, '1d ago'],
    [6 * 86_400 + 23 * 3600, '6d ago'],
  ])('%d s ago gives %s', (seconds, text) => {
    expect(formatRelativeTime(ago(seconds))).toBe(text);
  });

  it('gives the date from seven days on', () => {
    const expected = new Date(NOW - 7 * 86_400_000).toLocaleDateString(undefined, {
      month: 'short',
      day: 'numeric',
      year: 'numeric',
    });
    expect(formatRelativeTime(ago(7 * 86_400))).toBe(expected);
    expect(expected).toMatch(/2025/);
  });

  it('reads the time stamps the program writes, with a fraction or without', () => {
    expect(formatRelativeTime('2025-03-12T11:58:00+00:00')).toBe('2m ago');
    expect(formatRelativeTime('2025-03-12T09:00:00.123456+00:00')).toBe('2h ago');
  });

  it('returns text that is no date unchanged', () => {
    expect(formatRelativeTime('yesterday')).toBe('yesterday');
    expect(formatRelativeTime('')).toBe('');
  });
});
