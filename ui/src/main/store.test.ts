import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAppStore } from './store';

describe('useAppStore', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_741_780_800_000);
  });
  afterEach(() => vi.useRealTimers());

  it('starts on the dashboard with nothing loaded and no capture shown', () => {
    const { page, settings, auth, capture, toast } = useAppStore.getState();
    expect({ page, settings, auth, capture, toast }).toEqual({
      page: 'dashboard',
      settings: null,
      auth: null,
      capture: 'complete',
      toast: null,
    });
  });

  it('keeps the records as received and notifies with a new state object', () => {
    const seen: unknown[] = [];
    const unsubscribe = useAppStore.subscribe((state) => seen.push(state));
    const before = useAppStore.getState();
    const auth = { configured: true, verified: false, email: null };
    useAppStore.getState().setAuth(auth);
    expect(useAppStore.getState().auth).toBe(auth);
    expect(useAppStore.getState()).not.toBe(before);
    useAppStore.getState().setPage('models');
    useAppStore.getState().setCapture('recording');
    expect(useAppStore.getState()).toMatchObject({ page: 'models', capture: 'recording' });
    expect(seen).toHaveLength(3);
    unsubscribe();
  });

  it('replaces the notice at once; its id is the clock, never the same twice', () => {
    const { showToast } = useAppStore.getState();
    showToast('ok', 'one');
    const one = useAppStore.getState().toast!;
    expect(one).toEqual({ id: 1_741_780_800_000, tone: 'ok', message: 'one' });
    showToast('error', 'two');
    const two = useAppStore.getState().toast!;
    expect(two.message).toBe('two');
    expect(two.id).toBeGreaterThan(one.id);
    useAppStore.getState().dismissToast();
    expect(useAppStore.getState().toast).toBeNull();
  });
});
