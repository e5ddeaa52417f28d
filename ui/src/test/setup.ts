// Runs before every page test file: DOM matchers, and a clean page after each test.
import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach, vi } from 'vitest';
import { useAppStore } from '../main/store';

// Testing Library detects fake timers through a global `jest`; with it, user events and waits
// advance the fake clock instead of hanging on it.
Object.assign(globalThis, { jest: { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) } });

afterEach(() => {
  cleanup();
  localStorage.clear();
  useAppStore.setState(useAppStore.getInitialState(), true);
});
