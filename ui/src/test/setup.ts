// Runs before every page test file: DOM matchers, and a clean page after each test.
import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach, vi } from 'vitest';
import { useAppStore } from '../main/store';

// Testing Library detects fake timers through a global `jest`; with it, user events and waits
// advance the fake clock instead of hanging on it.
Object.assign(globalThis, { jest: { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) } });

// Waits for what a test expects (findBy…, waitFor) may take longer than Testing Library's 1 s on a
// machine busy with parallel builds: a view whose fake replies had not rendered after 1 s failed
// there. A wait that never ends still fails, only later.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => {
  cleanup();
  localStorage.clear();
  useAppStore.setState(useAppStore.getInitialState(), true);
});
