// A stand-in back end for component and service tests: answers commands from a table, records
// every call, and delivers events to the page's listeners.
import type { BackEndEvent } from '../theme/ipc';

type Answer = (args: Record<string, unknown>) => unknown;

export class FakeBackend {
  calls: Array<{ command: string; args: Record<string, unknown> }> = [];
  private answers = new Map<string, Answer>();
  private handlers = new Map<string, Set<(e: BackEndEvent) => void>>();

  // {ok: value} answers, {err: value} rejects with the back end's error value, and a function is
  // called with the arguments (it may throw or return a promise).
  answer(command: string, answer: { ok: unknown } | { err: unknown } | Answer): this {
    if (typeof answer === 'function') return this.on(command, answer);
    if ('err' in answer) return this.fail(command, answer.err);
    return this.on(command, () => answer.ok);
  }

  // A value answers; a function is called with the arguments and may throw or return a promise.
  on(command: string, answer: unknown): this {
    this.answers.set(command, typeof answer === 'function' ? (answer as Answer) : () => answer);
    return this;
  }

  fail(command: string, error: unknown): this {
    return this.on(command, () => Promise.reject(error));
  }

  reset(): void {
    this.calls = [];
    this.answers.clear();
    this.handlers.clear();
  }

  called(command: string) {
    return this.calls.filter((c) => c.command === command);
  }

  callsOf(command: string): Array<Record<string, unknown>> {
    return this.calls.filter((c) => c.command === command).map((c) => c.args);
  }

  invoke = async (command: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    this.calls.push({ command, args });
    const answer = this.answers.get(command);
    if (!answer) throw `Command ${command} not found`;
    return await answer(args);
  };

  listen = (event: string, handler: (e: BackEndEvent) => void): (() => void) => {
    let set = this.handlers.get(event);
    if (!set) this.handlers.set(event, (set = new Set()));
    set.add(handler);
    return () => set!.delete(handler);
  };

  emit(event: string, payload: unknown): void {
    for (const h of [...(this.handlers.get(event) ?? [])]) h({ event, payload, id: 0 } as BackEndEvent);
  }

  listening(event: string): number {
    return this.handlers.get(event)?.size ?? 0;
  }
}

export const backend = new FakeBackend();

// Lets queued promise continuations run.
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
}

// Use in a test file as: vi.mock('../../theme/ipc', () => ipcMock);
export const ipcMock = {
  invoke: (c: string, a?: Record<string, unknown>) => backend.invoke(c, a),
  listen: (e: string, h: (e: BackEndEvent) => void) => backend.listen(e, h),
  windowLabel: 'main',
};
