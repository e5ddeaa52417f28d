import { act, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../test/fakeShell';
import { CaptureOverlay, TICK_MS } from './CaptureOverlay';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  shell.restore();
});

function bars() {
  return screen.getAllByTestId('overlay-bar').map((bar) => ({
    height: parseFloat(bar.style.height),
    colour: [...bar.classList].find((c) => c.startsWith('bg-')),
  }));
}
const heights = () => bars().map((b) => b.height);
const colours = () => bars().map((b) => b.colour);
const stateText = () => screen.getByTestId('overlay-state').textContent;

async function mounted() {
  const view = render(<CaptureOverlay />);
  await act(() => vi.advanceTimersByTimeAsync(0));
  expect(shell.subscriptions('overlay-state')).toBe(1);
  return view;
}

function send(state: unknown) {
  act(() => shell.emit('overlay-state', state === undefined ? {} : { state }));
}

function tick(times = 1) {
  act(() => vi.advanceTimersByTime(TICK_MS * times));
}

describe('CaptureOverlay', () => {
  it('draws the label, five flat idle bars and "Ready" before any event', async () => {
    await mounted();
    expect(screen.getByText('Talvora')).toBeInTheDocument();
    expect(heights()).toEqual([4, 4, 4, 4, 4]);
    expect(colours()).toEqual(Array(5).fill('bg-line-strong'));
    expect(stateText()).toBe('Ready');
    expect(vi.getTimerCount()).toBe(0);
  });

  it('moves the recording pattern one bar per tick while the fill grows', async () => {
    await mounted();
    send('recording');
    expect(stateText()).toBe('Listening');
    expect(heights()).toEqual([6, 10, 14, 18, 22]);
    expect(colours()).toEqual(['bg-accent', ...Array(4).fill('bg-line-strong')]);
    tick();
    expect(heights()).toEqual([10, 14, 18, 22, 6]);
    expect(colours()).toEqual(['bg-accent', 'bg-accent', ...Array(3).fill('bg-line-strong')]);
    tick(3);
    expect(heights()).toEqual([22, 6, 10, 14, 18]);
    expect(colours()).toEqual(Array(5).fill('bg-accent'));
    tick();
    expect(heights()).toEqual([6, 10, 14, 18, 22]);
  });

  it('keeps the same five elements, so colours fade instead of jumping', async () => {
    await mounted();
    const before = screen.getAllByTestId('overlay-bar');
    send('recording');
    tick();
    send('error');
    const after = screen.getAllByTestId('overlay-bar');
    after.forEach((bar, i) => expect(bar).toBe(before[i]));
    expect(after[0]).toHaveClass('transition-colors');
  });

  it('redraws a wave between 4 and 12 px, all accent, at each tick while transcribing', async () => {
    vi.setSystemTime(1_000_000);
    await mounted();
    send('transcribing');
    expect(stateText()).toBe('Transcribing');
    const first = heights();
    const expected = [0, 1, 2, 3, 4].map((i) => 8 + Math.sin((1_000_000 / 150 + i) * 0.7) * 4);
    first.forEach((h, i) => expect(h).toBeCloseTo(expected[i], 5));
    expect(colours()).toEqual(Array(5).fill('bg-accent'));
    tick();
    const second = heights();
    expect(second).not.toEqual(first);
    for (const h of [...first, ...second]) {
      expect(h).toBeGreaterThanOrEqual(4);
      expect(h).toBeLessThanOrEqual(12);
    }
  });

  it.each<[unknown, number[], string, string]>([
    ['error', [4, 4, 4, 4, 4], 'bg-signal-rec', 'Error'],
    ['idle', [4, 4, 4, 4, 4], 'bg-line-strong', 'Ready'],
    ['paused', [4, 4, 4, 4, 4], 'bg-line-strong', ''],
    [undefined, [4, 4, 4, 4, 4], 'bg-line-strong', ''],
    [7, [4, 4, 4, 4, 4], 'bg-line-strong', ''],
  ])('state %j draws flat bars in %j and the text %j, with no tick', async (state, expectedHeights, colour, text) => {
    await mounted();
    send('recording');
    send(state);
    expect(heights()).toEqual(expectedHeights);
    expect(colours()).toEqual(Array(5).fill(colour));
    expect(stateText()).toBe(text);
    expect(screen.getByText('Talvora')).toBeInTheDocument();
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each(['__proto__', 'constructor', 'toString'])(
    'draws the state %j, named like an object property, as an unknown one and keeps going',
    async (state) => {
      const complaints = vi.spyOn(console, 'error').mockImplementation(() => {});
      await mounted();
      send(state);
      expect(heights()).toEqual([4, 4, 4, 4, 4]);
      expect(stateText()).toBe('');
      send('recording');
      expect(stateText()).toBe('Listening');
      // React reports a function handed over as the text, which it then leaves out.
      expect(complaints).not.toHaveBeenCalled();
    },
  );

  it('keeps its phase through a repeated state and across other states', async () => {
    await mounted();
    send('recording');
    tick(2);
    send('recording');
    expect(heights()).toEqual([14, 18, 22, 6, 10]);
    tick();
    send('transcribing');
    tick(3);
    send('idle');
    send('recording');
    expect(heights()).toEqual([18, 22, 6, 10, 14]);
  });

  it('stays on "Ready" when the shell refuses the subscription', async () => {
    shell.fail('plugin:event|listen', 'Command plugin:event|listen not allowed by ACL');
    render(<CaptureOverlay />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    send('recording');
    expect(stateText()).toBe('Ready');
  });

  it('ends its subscription and its tick when removed', async () => {
    const { unmount } = await mounted();
    send('recording');
    unmount();
    await waitFor(() => expect(shell.subscriptions('overlay-state')).toBe(0));
    expect(vi.getTimerCount()).toBe(0);
  });
});
