// A recording fake of the shell's bridge for page tests: it stands where the web view's message
// handler stands, so the pages' real shell module, wrappers and subscriptions run unchanged.
// Tests script the replies per command, read the calls made and send events as the shell does.

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

type Answer = (args: Record<string, unknown>) => unknown;

export interface Deferred<T = unknown> {
  resolve: (value: T) => void;
  reject: (error: string) => void;
}

export interface FakeShell {
  /** Every call in the order the page made it, shell commands included. */
  readonly calls: Call[];
  /** The argument objects of the calls of one command. */
  callsTo(cmd: string): Record<string, unknown>[];
  /** The program's commands called, in order, without the shell's own ("plugin:…"). */
  commands(): string[];
  /** Every later call of `cmd` succeeds with `value`. */
  reply(cmd: string, value: unknown): void;
  /** Every later call of `cmd` fails with `error`. */
  fail(cmd: string, error: string): void;
  /** Every later call of `cmd` is answered by `answer` (its return value, or its throw). */
  handle(cmd: string, answer: Answer): void;
  /** The next call of `cmd` waits until the test settles it. */
  defer<T = unknown>(cmd: string): Deferred<T>;
  /** Sends an event to the page as the shell does. */
  emit(event: string, payload: unknown): void;
  /** Subscriptions of `event` accepted and not yet ended. */
  subscriptions(event: string): number;
  /** Puts back what was there before. */
  restore(): void;
}

function replyText(ok: boolean, valueOrError: unknown): string {
  return JSON.stringify(ok ? { ok: true, value: valueOrError ?? null } : { ok: false, error: valueOrError });
}

export function installFakeShell(): FakeShell {
  const calls: Call[] = [];
  const answers = new Map<string, Answer>();
  const deferred = new Map<string, Array<(settle: (ok: boolean, v: unknown) => void) => void>>();
  const active = new Map<string, number>();
  const previous = window.webkit;

  const shellDefault = (cmd: string, args: Record<string, unknown>): unknown => {
    const event = String(args.event);
    if (cmd === 'plugin:event|listen') active.set(event, (active.get(event) ?? 0) + 1);
    if (cmd === 'plugin:event|unlisten') active.set(event, Math.max(0, (active.get(event) ?? 0) - 1));
    return null;
  };

  const postMessage = (message: string): Promise<string> => {
    const { cmd, args = {} } = JSON.parse(message) as { cmd: string; args?: Record<string, unknown> };
    calls.push({ cmd, args });
    return new Promise<string>((resolve) => {
      const settle = (ok: boolean, v: unknown) => resolve(replyText(ok, v));
      const waiting = deferred.get(cmd);
      if (waiting && waiting.length > 0) {
        waiting.shift()!(settle);
        return;
      }
      const answer = answers.get(cmd);
      if (answer) {
        try {
          settle(true, answer(args));
        } catch (error) {
          settle(false, error);
        }
        return;
      }
      if (cmd.startsWith('plugin:')) {
        settle(true, shellDefault(cmd, args));
        return;
      }
      settle(false, `Command ${cmd} not found`);
    });
  };

  window.webkit = { messageHandlers: { talvora: { postMessage } } };

  return {
    calls,
    callsTo: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    commands: () => calls.map((c) => c.cmd).filter((cmd) => !cmd.startsWith('plugin:')),
    reply: (cmd, value) => answers.set(cmd, () => value),
    fail: (cmd, error) =>
      answers.set(cmd, () => {
        throw error;
      }),
    handle: (cmd, answer) => answers.set(cmd, answer),
    defer<T>(cmd: string): Deferred<T> {
      let settleCall: ((ok: boolean, v: unknown) => void) | null = null;
      let early: [boolean, unknown] | null = null;
      const queue = deferred.get(cmd) ?? [];
      queue.push((settle) => {
        settleCall = settle;
        if (early) settle(...early);
      });
      deferred.set(cmd, queue);
      const finish = (ok: boolean, v: unknown) => {
        if (settleCall) settleCall(ok, v);
        else early = [ok, v];
      };
      return { resolve: (value) => finish(true, value), reject: (error) => finish(false, error) };
    },
    emit: (event, payload) => window.__talvoraEvent?.(event, JSON.stringify(payload)),
    subscriptions: (event) => active.get(event) ?? 0,
    restore: () => {
      window.webkit = previous;
    },
  };
}
