// The pages' bridge to the back end: command calls are POSTs to the page server; events, and
// answers that come later than the POST's reply, arrive on the window's event stream.
import { timeLimits } from './bindings/limits.gen';

export type Unlisten = () => void;

// What a listener receives: the event's name, the back end's payload and the listener's own id.
export interface BackEndEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

// Where a subscription or an emit is aimed: every window (the default), the window with a label,
// or a target record handed on as it is.
export type EventTarget = string | { kind: string; label?: string };

type Settle = { resolve: (value: unknown) => void; reject: (reason: unknown) => void };
type Answer = { id?: number; ok?: unknown; err?: unknown; pending?: number };

export const windowLabel: string = new URLSearchParams(globalThis.location?.search ?? '').get('window') || 'main';

// Calls waiting for an answer on the stream, and answers that came before their call's reply.
const waiting = new Map<number, Settle>();
const early = new Map<number, Answer>();
// Answers nobody here asked for (another page of the same window) are dropped beyond this many.
const EARLY_LIMIT = 256;

function settle(answer: Answer, done: Settle): void {
  if ('err' in answer) done.reject(answer.err);
  else done.resolve(answer.ok);
}

let stream: EventSource | null = null;
let streamReady: Promise<void> | null = null;

function eventStream(): EventSource {
  if (stream) return stream;
  if (typeof EventSource === 'undefined') throw new Error('this page has no event stream');
  const source = new EventSource('/__kvisla/events?window=' + encodeURIComponent(windowLabel));
  stream = source;
  // A late answer goes to the streams open at that moment (the back end holds it only briefly
  // for a window that has none), so the first call waits for the stream to open. A failed
  // attempt lets calls go ahead: their POST then reports the fault.
  streamReady = new Promise<void>((resolve) => {
    source.addEventListener('open', () => resolve(), { once: true });
    source.addEventListener('error', () => resolve(), { once: true });
  });
  source.addEventListener('kvisla://answer', (e) => {
    const answer = JSON.parse((e as MessageEvent).data) as Answer;
    const done = waiting.get(answer.id!);
    if (done) {
      waiting.delete(answer.id!);
      settle(answer, done);
    } else {
      if (early.size >= EARLY_LIMIT) early.delete(early.keys().next().value!);
      early.set(answer.id!, answer);
    }
  });
  return source;
}

function transportError(error: unknown): Error {
  return error instanceof Error ? error : new Error(String(error));
}

// How long a call waits for its answer before it gives up. Most commands answer in moments (a
// command that goes out to the network has its own, shorter limits); those that run as long as
// their work takes (downloads, transcriptions and model loads, the onboarding steps, sign-ins that
// wait for the user in the browser) carry their own time in their declaration, which the
// generated bindings hand on.
export const CALL_TIMEOUT_MS = 2 * 60 * 1000;
// The time the back end declares for those commands.
export const LONG_CALL_TIMEOUT_MS = 6 * 60 * 60 * 1000;

export function callTimeoutMs(command: string): number {
  return Object.hasOwn(timeLimits, command) ? timeLimits[command] : CALL_TIMEOUT_MS;
}

function timeoutText(command: string, ms: number): string {
  const minutes = Math.round(ms / 60000);
  const span = minutes >= 60 ? `${Math.round(minutes / 60)} hours` : `${minutes} minutes`;
  return `the back end gave no answer to ${command} within ${span}`;
}

// The call itself: the POST, then, for an answer that follows later, the wait on the stream.
// `pending` learns the id that the answer will carry.
async function call<T>(command: string, args: Record<string, unknown>, signal: AbortSignal, pending: (id: number) => void): Promise<T> {
  let answer: Answer;
  try {
    eventStream();
    await streamReady;
    const response = await fetch('/__kvisla/invoke/' + encodeURIComponent(command), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Kvisla-Window': windowLabel },
      body: JSON.stringify(args),
      signal,
    });
    // Anything but 200 is the bridge refusing the request, never a command's answer.
    if (!response.ok) {
      const body = await response.text().catch(() => '');
      let why = body;
      try {
        const parsed = JSON.parse(body) as Answer;
        if (typeof parsed.err === 'string') why = parsed.err;
      } catch {
        // a plain-text refusal
      }
      throw new Error(`the command bridge refused ${command} (${response.status}${why ? ': ' + why : ''})`);
    }
    answer = (await response.json()) as Answer;
  } catch (error) {
    throw transportError(error);
  }
  if (!('pending' in answer)) {
    if ('err' in answer) throw answer.err;
    return answer.ok as T;
  }
  const id = answer.pending!;
  pending(id);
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

/**
 * Resolves with the command's value; rejects with the back end's own error value, or with an
 * Error when the call never reached it or its answer did not come in the time its command allows.
 * Untyped: pages call the generated bindings (theme/bindings), and the framework's own services
 * through theme/framework.ts; those two alone use this, which theme/bindings/bridge.test.ts holds
 * every page to, however it imports.
 * @bridgeOnly
 */
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const limit = callTimeoutMs(command);
  const controller = new AbortController();
  let pendingId: number | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expired = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      controller.abort();
      if (pendingId !== null) waiting.delete(pendingId);
      reject(new Error(timeoutText(command, limit)));
    }, limit);
  });
  try {
    return await Promise.race([call<T>(command, args, controller.signal, (id) => (pendingId = id)), expired]);
  } finally {
    clearTimeout(timer);
  }
}

// Subscriptions by event name; each stream listener is added once per name and fans out.
type Subscription = { id: number; target: EventTarget | null; handler: (e: BackEndEvent) => void };
const subscriptions = new Map<string, Map<number, Subscription>>();
let nextListenerId = 1;

// This window's stream carries events sent to every window and to this one, so a subscription
// hears them when it is aimed at any window or at this one.
function hears(target: EventTarget | null): boolean {
  if (target === null) return true;
  if (typeof target === 'string') return target === windowLabel;
  if (target.kind === 'Any') return true;
  return target.label === undefined || target.label === windowLabel;
}

function parsePayload(data: string): unknown {
  if (data === '') return null;
  try {
    return JSON.parse(data);
  } catch {
    return data;
  }
}

function subscribe(event: string): Map<number, Subscription> {
  let forEvent = subscriptions.get(event);
  if (forEvent) return forEvent;
  const created = new Map<number, Subscription>();
  subscriptions.set(event, created);
  eventStream().addEventListener(event, (e) => {
    const payload = parsePayload((e as MessageEvent).data as string);
    for (const sub of [...created.values()]) {
      if (created.has(sub.id) && hears(sub.target)) sub.handler({ event, id: sub.id, payload });
    }
  });
  return created;
}

function unsubscribe(event: string, id: number): void {
  subscriptions.get(event)?.delete(id);
}

// Listens to an event; answers the function that ends the subscription.
export function listen<T = unknown>(event: string, handler: (e: BackEndEvent<T>) => void, target?: EventTarget): Unlisten {
  const forEvent = subscribe(event);
  const id = nextListenerId++;
  forEvent.set(id, { id, target: target ?? null, handler: handler as (e: BackEndEvent) => void });
  return () => unsubscribe(event, id);
}

// Like listen, but the subscription ends before the first event reaches the handler.
export function once<T = unknown>(event: string, handler: (e: BackEndEvent<T>) => void, target?: EventTarget): Unlisten {
  return listen<T>(
    event,
    (e) => {
      unsubscribe(event, e.id);
      handler(e);
    },
    target,
  );
}

async function post(event: string, payload: unknown, target: EventTarget | null): Promise<void> {
  let response: Response;
  try {
    response = await fetch('/__kvisla/emit', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Kvisla-Window': windowLabel },
      body: JSON.stringify({ event, payload: payload ?? null, target }),
    });
  } catch (error) {
    throw transportError(error);
  }
  if (!response.ok) throw new Error(`emitting ${event} was refused (${response.status})`);
}

// Sends an event to every listener of every window.
export function emit(event: string, payload?: unknown): Promise<void> {
  return post(event, payload, null);
}

// Sends an event to one target; a text is the window with that label.
export function emitTo(target: EventTarget, event: string, payload?: unknown): Promise<void> {
  return post(event, payload, typeof target === 'string' ? target : (target.label ?? null));
}
