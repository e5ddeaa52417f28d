// The main page's one store: which view is shown, the settings and account status last received,
// the capture state of the last `capture` event and the one notice on screen.
import { useSyncExternalStore } from 'react';
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { AuthStatus, Settings } from './types';

export type PageId = 'dashboard' | 'history' | 'dictionary' | 'models' | 'settings' | 'account';
export type Tone = 'ok' | 'error';

export interface Notice {
  /** Milliseconds since the epoch when raised; also the key of the element that shows it. */
  id: number;
  tone: Tone;
  message: string;
}

export interface AppState {
  page: string;
  settings: Settings | null;
  auth: AuthStatus | null;
  capture: string;
  toast: Notice | null;
  setPage: (page: string) => void;
  setSettings: (settings: Settings) => void;
  setAuth: (auth: AuthStatus) => void;
  setCapture: (capture: string) => void;
  showToast: (tone: Tone, message: string) => void;
  dismissToast: () => void;
}

let lastNoticeId = 0;

// The clock alone can repeat within a millisecond, and a repeated id would keep the old element
// (no fade-in for the new notice), so an id is never given twice.
function newNoticeId(): number {
  lastNoticeId = Math.max(Date.now(), lastNoticeId + 1);
  return lastNoticeId;
}

/** A store that components read through a selector, each redrawn only when its value changes. */
export type BoundStore<S> = StoreApi<S> & (<U>(selector: (state: S) => U) => U);

// React's own hook binds the store: zustand's React entry imports React by default, and that
// import makes the bundler split its interop helpers into a page file of their own.
function bindStore<S>(api: StoreApi<S>): BoundStore<S> {
  const useBound = <U>(selector: (state: S) => U): U =>
    useSyncExternalStore(
      api.subscribe,
      () => selector(api.getState()),
      () => selector(api.getInitialState()),
    );
  return Object.assign(useBound, api);
}

export const useAppStore = bindStore(
  createStore<AppState>()((set) => ({
  page: 'dashboard',
  settings: null,
  auth: null,
  capture: 'complete',
  toast: null,
  setPage: (page) => set({ page }),
  setSettings: (settings) => set({ settings }),
  setAuth: (auth) => set({ auth }),
  setCapture: (capture) => set({ capture }),
  showToast: (tone, message) => set({ toast: { id: newNoticeId(), tone, message } }),
  dismissToast: () => set({ toast: null }),
  })),
);

/** Raises a notice from outside a component. */
export function showToast(tone: Tone, message: string): void {
  useAppStore.getState().showToast(tone, message);
}
