// The pages' only way to the native side: command calls answered by a promise, event
// subscriptions, the current window's controls and the URL opener.

function bridge() {
  return window.webkit?.messageHandlers?.talvora;
}

// Resolves with the command's JSON reply; rejects with the failure's text as a plain string.
export function invoke(cmd, args = {}) {
  const handler = bridge();
  if (!handler) return Promise.reject('the Talvora shell is not available');
  return handler.postMessage(JSON.stringify({ cmd, args })).then((text) => {
    const reply = JSON.parse(text);
    if (reply.ok) return reply.value;
    throw reply.error;
  });
}

const listeners = new Map();

// The shell calls this for every event it sends to the window; the payload arrives as JSON text.
window.__talvoraEvent = (event, payloadText) => {
  const handlers = listeners.get(event);
  if (!handlers || handlers.size === 0) return;
  const payload = JSON.parse(payloadText);
  for (const handler of [...handlers]) {
    try {
      handler({ event, payload });
    } catch (error) {
      console.error(error);
    }
  }
};

// Resolves, once the shell has accepted the subscription, with the function that ends it.
export async function listen(event, handler) {
  await invoke('plugin:event|listen', { event });
  let handlers = listeners.get(event);
  if (!handlers) {
    handlers = new Set();
    listeners.set(event, handlers);
  }
  handlers.add(handler);
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    handlers.delete(handler);
    invoke('plugin:event|unlisten', { event }).catch(() => {});
  };
}

// The window whose page is running; the shell knows it from the view that delivers the call.
export const currentWindow = {
  minimize: () => invoke('plugin:window|minimize'),
  toggleMaximize: () => invoke('plugin:window|toggle_maximize'),
  close: () => invoke('plugin:window|close'),
};

export function openUrl(url) {
  return invoke('plugin:opener|open_url', { url });
}
