// The pages' only way to the native side: command calls answered by a promise, event
// subscriptions, the current window's controls and the URL opener.

/** What the shell passes to an event handler. */
export interface EventRecord<T> {
  event: string;
  id: number;
  payload: T;
}

export type EventHandler<T> = (event: EventRecord<T>) => void;
export type UnlistenFn = () => void;

type Reply = { ok: true; value: unknown } | { ok: false; error: string };

interface MessageHandler {
  postMessage(message: string): Promise<string>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { talvora?: MessageHandler } };
    __talvoraEvent?: (event: string, payloadText: string) => void;
  }
}

function bridge(): MessageHandler | undefined {
  return window.webkit?.messageHandlers?.talvora;
}

/** Resolves with the command's JSON reply; rejects with the failure's text as a plain string. */
export function invoke<T = unknown>(cmd: string, args: object = {}): Promise<T> {
  const handler = bridge();
  if (!handler) return Promise.reject('the Talvora shell is not available');
  return handler.postMessage(JSON.stringify({ cmd, args })).then((text) => {
    const reply = JSON.parse(text) as Reply;
    if (reply.ok) return reply.value as T;
    throw reply.error;
  });
}

// Handlers by event name, each under the id that its subscription was given.
const listeners = new Map<string, Map<number, EventHandler<unknown>>>();
let nextHandlerId = 1;

// The shell calls this for every event it sends to the window; the payload arrives as JSON text.
window.__talvoraEvent = (event: string, payloadText: string) => {
  const handlers = listeners.get(event);
  if (!handlers || handlers.size === 0) return;
  const payload: unknown = JSON.parse(payloadText);
  for (const [id, handler] of [...handlers]) {
    try {
      handler({ event, id, payload });
    } catch (error) {
      console.error(error);
    }
  }
};

/** Resolves, once the shell has accepted the subscription, with the function that ends it. */
export async function listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const id = nextHandlerId++;
  await invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: id });
  let handlers = listeners.get(event);
  if (!handlers) {
    handlers = new Map();
    listeners.set(event, handlers);
  }
  handlers.set(id, handler as EventHandler<unknown>);
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    handlers.delete(id);
    invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
  };
}

// Each document belongs to one window; the shell knows the caller from the view that delivers the
// call, and the label travels along as the window's name.
function windowLabel(): string {
  return location.pathname.startsWith('/overlay') ? 'overlay' : 'main';
}

/** The window whose page is running. */
export const currentWindow = {
  label: windowLabel(),
  minimize: () => invoke('plugin:window|minimize', { label: currentWindow.label }),
  toggleMaximize: () => invoke('plugin:window|toggle_maximize', { label: currentWindow.label }),
  close: () => invoke('plugin:window|close', { label: currentWindow.label }),
};

/** Opens an address with the system's handler (or the named program); a refusal rejects. */
export async function openUrl(url: string, withProgram?: string): Promise<void> {
  await invoke('plugin:opener|open_url', { url, with: withProgram });
}
