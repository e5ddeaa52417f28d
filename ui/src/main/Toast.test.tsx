import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { showToast, useAppStore } from './store';
import { Toast } from './Toast';

describe('Toast', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(Date.parse('2025-03-12T12:00:00Z'));
  });
  afterEach(() => vi.useRealTimers());

  it('draws nothing without a notice', () => {
    const { container } = render(<Toast />);
    expect(container).toBeEmptyDOMElement();
  });

  it('shows the tone as its role and the message as text, never as markup', () => {
    render(<Toast />);
    act(() => showToast('error', '<b>disk</b> full'));
    expect(screen.getByRole('alert')).toHaveTextContent('<b>disk</b> full');
    expect(screen.getByRole('alert').querySelector('b')).toBeNull();
    act(() => showToast('ok', 'Transcribed'));
    expect(screen.getByRole('status')).toHaveTextContent('Transcribed');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('keeps a notice 3,500 ms after it was raised, a newer one its own full time', () => {
    render(<Toast />);
    act(() => showToast('ok', 'first'));
    act(() => vi.advanceTimersByTime(1000));
    act(() => showToast('error', 'second'));
    expect(screen.queryByText('first')).toBeNull();
    expect(screen.getByText('second')).toBeInTheDocument();
    // 3,500 ms after the first: the second stays.
    act(() => vi.advanceTimersByTime(2500));
    expect(screen.getByText('second')).toBeInTheDocument();
    // 4,500 ms after the first, 3,500 ms after the second: gone.
    act(() => vi.advanceTimersByTime(999));
    expect(screen.getByText('second')).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByText('second')).toBeNull();
    expect(useAppStore.getState().toast).toBeNull();
  });

  it('goes at once on Dismiss', async () => {
    const user = userEvent.setup({ advanceTimers: (ms) => vi.advanceTimersByTime(ms) });
    render(<Toast />);
    act(() => showToast('ok', 'Transcribed'));
    await user.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByText('Transcribed')).toBeNull();
    expect(useAppStore.getState().toast).toBeNull();
  });

  it('draws every notice as a new element, also two raised in one millisecond', () => {
    render(<Toast />);
    act(() => {
      showToast('ok', 'one');
    });
    const first = screen.getByRole('status');
    const firstId = useAppStore.getState().toast!.id;
    act(() => showToast('ok', 'two'));
    const second = screen.getByRole('status');
    expect(useAppStore.getState().toast!.id).not.toBe(firstId);
    expect(second).not.toBe(first);
    expect(second).toHaveClass('animate-fade-in');
  });
});
