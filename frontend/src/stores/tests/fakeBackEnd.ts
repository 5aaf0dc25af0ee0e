// A scripted back end for store tests: answers per command, records calls, and delivers events to
// whatever the code under test listens to.
import type { BackEndEvent } from '../../theme/ipc';

type Answer = { ok: unknown } | { err: unknown } | ((args: Record<string, unknown>) => unknown);

export class FakeBackEnd {
  calls: { command: string; args: Record<string, unknown> }[] = [];
  private answers = new Map<string, Answer>();
  private handlers = new Map<string, Set<(e: BackEndEvent) => void>>();

  answer(command: string, answer: Answer): this {
    this.answers.set(command, answer);
    return this;
  }

  reset(): void {
    this.calls = [];
    this.answers.clear();
    this.handlers.clear();
  }

  invoke = async (command: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    this.calls.push({ command, args });
    const a = this.answers.get(command);
    if (a === undefined) throw `Command ${command} not found`;
    if (typeof a === 'function') return a(args);
    if ('err' in a) throw a.err;
    return a.ok;
  };

  listen = (event: string, handler: (e: BackEndEvent) => void): (() => void) => {
    let set = this.handlers.get(event);
    if (!set) this.handlers.set(event, (set = new Set()));
    set.add(handler);
    return () => set!.delete(handler);
  };

  emit(event: string, payload: unknown): void {
    for (const h of [...(this.handlers.get(event) ?? [])]) h({ event, payload, id: 0 });
  }

  called(command: string) {
    return this.calls.filter((c) => c.command === command);
  }
}

export const backEnd = new FakeBackEnd();

// Lets queued promise continuations run.
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
}
