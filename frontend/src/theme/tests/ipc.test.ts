// @vitest-environment node

import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { timeLimits } from '../bindings/limits.gen';

// A stand-in for the window's event stream: the test delivers frames by hand.
class FakeStream {
  static last: FakeStream | null = null;
  static opensItself = true;
  url: string;
  listeners = new Map<string, Set<(e: { data?: string }) => void>>();
  constructor(url: string) {
    this.url = url;
    FakeStream.last = this;
      if (FakeStream.opensItself) queueMicrotask(() => this.deliver('open'));
  }
  addEventListener(type: string, fn: (e: { data?: string }) => void) {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set());
    this.listeners.get(type)!.add(fn);
  }
  deliver(type: string, data?: unknown) {
    const frame = { data: data === undefined ? '' : JSON.stringify(data) };
    for (const fn of [...(this.listeners.get(type) ?? [])]) fn(frame);
  }
}

// `hang`: the POST never returns until the call aborts it.
type Reply = { status?: number; body: string; hang?: boolean };
let replies: Reply[] = [];
const posted: { url: string; body: unknown; headers: Record<string, string> }[] = [];
const fetchMock = vi.fn(async (url: string, init: { body: string; headers: Record<string, string>; signal?: AbortSignal }) => {
  posted.push({ url, body: JSON.parse(init.body), headers: init.headers });
  const reply = replies.shift();
  if (!reply) throw new TypeError('Failed to fetch');
  if (reply.hang) {
    await new Promise((_, reject) => init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))));
  }
  const status = reply.status ?? 200;
  return { ok: status >= 200 && status < 300, status, json: async () => JSON.parse(reply.body), text: async () => reply.body };
});

vi.stubGlobal('EventSource', FakeStream);
vi.stubGlobal('fetch', fetchMock);
const ipc = await import('../ipc');

// The stream of the page's ipc module, opened by the warm-up call (a test that loads the module
// afresh opens another, which must not take its place for the tests that run after it).
let pageStream: FakeStream;
const stream = () => pageStream;
const settle = (p: Promise<unknown>) =>
  p.then(
    (value) => ({ value }),
    (thrown: unknown) => ({ thrown }),
  );

beforeAll(async () => {
  // The stream opens with the first call.
  replies = [{ body: '{"ok":null}' }];
  await ipc.invoke('warm_up');
  pageStream = FakeStream.last!;
  posted.length = 0;
});

afterEach(() => {
  replies = [];
  posted.length = 0;
});

describe('command call', () => {
  const cases: { name: string; replies: Reply[]; answer?: unknown; before?: boolean; expected: unknown }[] = [
    { name: 'a value in the reply', replies: [{ body: '{"ok":{"a":1}}' }], expected: { value: { a: 1 } } },
    { name: 'an error value in the reply', replies: [{ body: '{"err":"History entry 42 not found"}' }], expected: { thrown: 'History entry 42 not found' } },
    { name: 'an error record in the reply', replies: [{ body: '{"err":{"code":"nett"}}' }], expected: { thrown: { code: 'nett' } } },
    { name: 'a value on the stream after the reply', replies: [{ body: '{"pending":7}' }], answer: { id: 7, ok: [1] }, expected: { value: [1] } },
    { name: 'an error on the stream', replies: [{ body: '{"pending":8}' }], answer: { id: 8, err: 'boom' }, expected: { thrown: 'boom' } },
    {
      name: 'an answer that beat its reply',
      replies: [{ body: '{"pending":9}' }],
      answer: { id: 9, ok: 'early' },
      before: true,
      expected: { value: 'early' },
    },
  ];

  it.each(cases)('$name', async (row) => {
    replies = [...row.replies];
    if (row.before) stream().deliver('kvisla://answer', row.answer);
    const call = settle(ipc.invoke('some_command', { id: 42 }));
    if (row.answer && !row.before) {
      await vi.waitFor(() => expect(posted).toHaveLength(1));
      await Promise.resolve();
      stream().deliver('kvisla://answer', row.answer);
    }
    expect(await call).toEqual(row.expected);
    expect(posted[0]).toMatchObject({ url: '/__kvisla/invoke/some_command', body: { id: 42 }, headers: { 'X-Kvisla-Window': 'main' } });
  });

  it.each([
    { name: 'the network fails', replies: [] as Reply[] },
    { name: 'the bridge refuses the request', replies: [{ status: 403, body: 'Forbidden' }] },
    { name: 'the bridge names a fault of its own', replies: [{ status: 400, body: '{"err":"invalid command name"}' }] },
  ])('rejects with an Error when $name', async (row) => {
    replies = [...row.replies];
    const got = (await settle(ipc.invoke('some_command'))) as { thrown: unknown };
    expect(got.thrown).toBeInstanceOf(Error);
  });
});

describe('a call without an answer', () => {
  afterEach(() => vi.useRealTimers());

  it('gives up after the time its command allows; a long-running command waits longer', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    replies = [{ body: '{"pending":21}' }, { body: '{"pending":22}' }];
    let ordinaryDone = false;
    const ordinary = settle(ipc.invoke('get_app_settings')).finally(() => (ordinaryDone = true));
    await vi.advanceTimersByTimeAsync(0);
    const long = settle(ipc.invoke('download_model', { modelId: 'large' }));
    await vi.advanceTimersByTimeAsync(0);
    expect(posted).toHaveLength(2);

    await vi.advanceTimersByTimeAsync(ipc.CALL_TIMEOUT_MS - 1);
    expect(ordinaryDone).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const given = (await ordinary) as { thrown: Error };
    expect(given.thrown).toBeInstanceOf(Error);
    expect(given.thrown.message).toBe('the back end gave no answer to get_app_settings within 2 minutes');

    // Its answer, coming after all, settles nothing; the download is still waited for.
    stream().deliver('kvisla://answer', { id: 21, ok: 'too late' });
    await vi.advanceTimersByTimeAsync(ipc.LONG_CALL_TIMEOUT_MS - ipc.CALL_TIMEOUT_MS - 1);
    stream().deliver('kvisla://answer', { id: 22, ok: null });
    expect(await long).toEqual({ value: null });
  });

  it('gives up on a request that never returns', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    replies = [{ body: '', hang: true }];
    const call = settle(ipc.invoke('get_app_settings'));
    await vi.advanceTimersByTimeAsync(ipc.CALL_TIMEOUT_MS);
    const given = (await call) as { thrown: Error };
    expect(given.thrown.message).toBe('the back end gave no answer to get_app_settings within 2 minutes');
    expect(ipc.callTimeoutMs('complete_onboarding')).toBe(ipc.LONG_CALL_TIMEOUT_MS);
  });

  it('waits hours exactly for the commands declared to run as long as their work takes', () => {
    const long = [
      'download_model',
      'kvisl_finpuss_download',
      'kvisl_mote_modell_download',
      'set_active_model',
      'transcribe_file',
      'kvisl_mote_retry',
      'kvisl_mote_spor',
      'kvisl_mote_chat',
      'complete_onboarding',
      'initialize_input_simulation',
      'initialize_shortcuts',
      'run_keyboard_diagnostic',
      'kvisl_auth_start',
      'kvisl_kalender_koble_til',
    ];
    expect(Object.keys(timeLimits).sort()).toEqual([...long].sort());
    for (const command of long) expect(ipc.callTimeoutMs(command)).toBe(ipc.LONG_CALL_TIMEOUT_MS);
    for (const command of ['get_app_settings', 'kvisl_mote_start', 'toString', 'unknown_command'])
      expect(ipc.callTimeoutMs(command)).toBe(ipc.CALL_TIMEOUT_MS);
  });
});

describe('events', () => {
  it('once hears the first of two events; listen hears both until unlistened', async () => {
    const heard: unknown[] = [];
    const onceHeard: unknown[] = [];
    const stop = ipc.listen('paste-error', (e) => heard.push(e.payload));
    ipc.once('paste-error', (e) => onceHeard.push(e));
    stream().deliver('paste-error', 'first');
    stream().deliver('paste-error', 'second');
    stop();
    stream().deliver('paste-error', 'third');
    expect(heard).toEqual(['first', 'second']);
    expect(onceHeard).toEqual([expect.objectContaining({ event: 'paste-error', payload: 'first', id: expect.any(Number) })]);
  });

  it('hears events aimed at any window or at this one, not at another', () => {
    const heard: string[] = [];
    const stops = [
      ipc.listen('x-target', () => heard.push('any')),
      ipc.listen('x-target', () => heard.push('main'), 'main'),
      ipc.listen('x-target', () => heard.push('pill'), 'recording_overlay'),
      ipc.listen('x-target', () => heard.push('record'), { kind: 'Any' }),
    ];
    stream().deliver('x-target', {});
    stops.forEach((stop) => stop());
    expect(heard).toEqual(['any', 'main', 'record']);
  });

  it('emits to every window or to one, and reports a refusal', async () => {
    replies = [{ body: '{}' }, { body: '{}' }, { status: 403, body: '' }];
    await ipc.emit('kvisla-pill-glass', { colour: 'green' });
    await ipc.emitTo('recording_overlay', 'kvisla-pill-glass', 'black');
    await expect(ipc.emit('anything-else')).rejects.toBeInstanceOf(Error);
    expect(posted.map((p) => [p.url, p.body])).toEqual([
      ['/__kvisla/emit', { event: 'kvisla-pill-glass', payload: { colour: 'green' }, target: null }],
      ['/__kvisla/emit', { event: 'kvisla-pill-glass', payload: 'black', target: 'recording_overlay' }],
      ['/__kvisla/emit', { event: 'anything-else', payload: null, target: null }],
    ]);
  });
});

describe('the first call of a page', () => {
  it('waits for the event stream to open, since a late answer goes only to open streams', async () => {
    vi.resetModules();
    FakeStream.opensItself = false;
    try {
      const fresh = await import('../ipc');
      replies = [{ body: '{"pending":11}' }];
      const call = settle(fresh.invoke('slow_command'));
      const own = FakeStream.last!;
      expect(own).not.toBe(pageStream);
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(posted).toHaveLength(0);
      own.deliver('open');
      await vi.waitFor(() => expect(posted).toHaveLength(1));
      await Promise.resolve();
      own.deliver('kvisla://answer', { id: 11, ok: 'done' });
      expect(await call).toEqual({ value: 'done' });
    } finally {
      FakeStream.opensItself = true;
    }
  });
});
