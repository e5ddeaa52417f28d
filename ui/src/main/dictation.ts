// How the main page drives dictation: the hotkey starts and stops the capture, and the pipeline's
// capture events become the title bar's status and the notices.
import { api, errorText, type CaptureEvent, type HotkeyEvent } from './api';
import { useAppStore } from './store';

export function handleCaptureEvent(payload: CaptureEvent): void {
  const { setCapture, showToast } = useAppStore.getState();
  setCapture(payload.state);
  if (payload.state === 'complete') {
    // A dictation that fell short (its row not kept, its rules not applied) says so instead.
    if (payload.error) showToast('error', payload.error);
    else showToast('ok', 'Transcribed');
  } else if (payload.state === 'error' && payload.error) {
    showToast('error', payload.error);
  }
}

/**
 * A hotkey handler with its own toggle flag, off at the start. It goes by the mode in the event;
 * the calls are not queued, and a failed one leaves the flag as it is.
 */
export function createHotkeyHandler(): (payload: HotkeyEvent) => Promise<void> {
  let toggleActive = false;
  return async ({ kind, mode }) => {
    let call: (() => Promise<unknown>) | undefined;
    if (mode === 'ptt') {
      if (kind === 'pressed') call = api.startCapture;
      else if (kind === 'released') call = api.stopCapture;
    } else if (kind === 'toggled') {
      toggleActive = !toggleActive;
      call = toggleActive ? api.startCapture : api.stopCapture;
    }
    if (!call) return;
    try {
      await call();
    } catch (failure) {
      useAppStore.getState().showToast('error', errorText(failure));
    }
  };
}
