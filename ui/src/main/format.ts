// How the views write durations, model sizes and the age of a time stamp.

export function formatDuration(ms: number): string {
  if (ms < 1000) return `${ms}ms`;
  const s = ms / 1000;
  const seconds = s.toFixed(1);
  // 59.95 s and more round to 60.0: written in minutes, as a whole minute.
  if (s < 60 && seconds !== '60.0') return `${seconds}s`;
  let minutes = Math.floor(s / 60);
  let rest = Math.round(s % 60);
  if (rest === 60) {
    minutes += 1;
    rest = 0;
  }
  return `${minutes}m ${rest}s`;
}

export function formatSize(mb: number): string {
  if (mb < 1024) return `${mb} MB`;
  return `${(mb / 1024).toFixed(1)} GB`;
}

const MINUTE = 60;
const HOUR = 3600;
const DAY = 86400;
const WEEK = 7 * DAY;

/** The age of a time stamp ("5m ago"); a week or older gives the date; other text comes back. */
export function formatRelativeTime(text: string): string {
  const time = Date.parse(text);
  if (Number.isNaN(time)) return text;
  const d = (Date.now() - time) / 1000;
  if (d < MINUTE) return 'just now';
  if (d < HOUR) return `${Math.floor(d / MINUTE)}m ago`;
  if (d < DAY) return `${Math.floor(d / HOUR)}h ago`;
  if (d < WEEK) return `${Math.floor(d / DAY)}d ago`;
  return new Date(time).toLocaleDateString(undefined, {
    month: 'short',
    day: 'numeric',
    year: 'numeric',
  });
}
