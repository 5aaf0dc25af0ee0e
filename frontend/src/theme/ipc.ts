// The pages' bridge to the back end: command calls are POSTs to the page server; events, and
// answers that come later than the POST's reply, arrive on the window's event stream.

export type Unlisten = () => void;

export interface BackEndEvent<T = unknown> {
  event: string;
  payload: T;
}

type Settle = { resolve: (value: unknown) => void; reject: (reason: unknown) => void };
type Answer = { id?: number; ok?: unknown; err?: unknown; pending?: number };

export const windowLabel: string = new URLSearchParams(globalThis.location?.search ?? '').get('window') || 'main';

// Calls waiting for an answer on the stream, and answers that came before their call's reply.
const waiting = new Map<number, Settle>();
const early = new Map<number, Answer>();

function settle(answer: Answer, done: Settle): void {
  if ('err' in answer) done.reject(answer.err);
  else done.resolve(answer.ok);
}

let stream: EventSource | null = null;
const handlers = new Map<string, Set<(e: BackEndEvent) => void>>();

function eventStream(): EventSource {
  if (stream) return stream;
  stream = new EventSource('/__kvisla/events?window=' + encodeURIComponent(windowLabel));
  stream.addEventListener('kvisla://answer', (e) => {
    const answer = JSON.parse((e as MessageEvent).data) as Answer;
    const done = waiting.get(answer.id!);
    if (done) {
      waiting.delete(answer.id!);
      settle(answer, done);
    } else {
      early.set(answer.id!, answer);
    }
  });
  return stream;
}

// Resolves with the command's value; rejects with the back end's own error value, or with an
// Error when the call never reached it.
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  eventStream();
  let answer: Answer;
  try {
    const response = await fetch('/__kvisla/invoke/' + encodeURIComponent(command), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Kvisla-Window': windowLabel },
      body: JSON.stringify(args),
    });
    answer = (await response.json()) as Answer;
  } catch (error) {
    throw error instanceof Error ? error : new Error(String(error));
  }
  if (!('pending' in answer)) {
    if ('err' in answer) throw answer.err;
    return answer.ok as T;
  }
  const id = answer.pending!;
  return new Promise<T>((resolve, reject) => {
    const done = { resolve: resolve as (v: unknown) => void, reject };
    const already = early.get(id);
    if (already) {
      early.delete(id);
      settle(already, done);
    } else {
      waiting.set(id, done);
    }
  });
}

// Listens to a back-end event on this window's stream.
export function listen<T = unknown>(event: string, handler: (e: BackEndEvent<T>) => void): Unlisten {
  let set = handlers.get(event);
  if (!set) {
    set = new Set();
    handlers.set(event, set);
    const forEvent = set;
    eventStream().addEventListener(event, (e) => {
      const data = (e as MessageEvent).data as string;
      let payload: unknown = null;
      try {
        payload = data === '' ? null : JSON.parse(data);
      } catch {
        payload = data;
      }
      for (const h of [...forEvent]) h({ event, payload });
    });
  }
  const h = handler as (e: BackEndEvent) => void;
  set.add(h);
  return () => {
    set!.delete(h);
  };
}
