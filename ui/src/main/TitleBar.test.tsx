import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../test/fakeShell';
import { useAppStore } from './store';
import { TitleBar } from './TitleBar';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
});
afterEach(() => shell.restore());

describe('TitleBar', () => {
  it.each([
    ['complete', null],
    ['recording', 'Listening'],
    ['transcribing', 'Transcribing'],
    ['error', null],
    ['cancelled', null],
    ['__proto__', null],
    ['constructor', null],
    ['toString', null],
  ])('capture %s shows the status %j', (capture, status) => {
    act(() => useAppStore.getState().setCapture(capture));
    render(<TitleBar />);
    const bar = screen.getByRole('banner');
    expect(bar).toHaveTextContent(status ? `Talvora${status}` : /^Talvora$/);
    // The pulsing dot comes only with a status: a state named like an object property has none.
    expect(bar.querySelector('.animate-pulse-rec') !== null).toBe(status !== null);
  });

  it('is the drag region, with its buttons left out of it', () => {
    render(<TitleBar />);
    const bar = screen.getByRole('banner');
    expect(bar).toHaveClass('titlebar');
    const buttons = within(bar).getAllByRole('button');
    expect(buttons.map((b) => b.getAttribute('aria-label'))).toEqual(['Minimize', 'Maximize', 'Close']);
    for (const button of buttons) expect(button.closest('[data-no-drag]')).not.toBeNull();
  });

  it.each([
    ['Minimize', 'plugin:window|minimize'],
    ['Maximize', 'plugin:window|toggle_maximize'],
    ['Close', 'plugin:window|close'],
  ])('%s sends %s and ignores a failure', async (label, cmd) => {
    shell.fail(cmd, 'window not found: main');
    render(<TitleBar />);
    await userEvent.click(screen.getByRole('button', { name: label }));
    expect(shell.calls).toEqual([{ cmd, args: { label: 'main' } }]);
    expect(useAppStore.getState().toast).toBeNull();
  });
});
