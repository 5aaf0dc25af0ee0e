// @vitest-environment node

import { beforeEach, describe, expect, it, vi } from 'vitest';

const invoke = vi.fn();
vi.mock('../ipc', () => ({ invoke: (...args: unknown[]) => invoke(...args) }));

const { fallible, plain, noResult } = await import('../bindings/shapes');

const transport = new Error('Failed to fetch');
const notFound = 'Command kvisl_nothing not found';

type Outcome = { resolves: unknown } | { rejects: unknown };
const script = (outcome: Outcome) =>
  'resolves' in outcome ? invoke.mockResolvedValueOnce(outcome.resolves) : invoke.mockRejectedValueOnce(outcome.rejects);

beforeEach(() => {
  invoke.mockReset();
});

describe('binding shapes', () => {
  // Each row: what the bridge does, and what each shape makes of it.
  const cases: { name: string; outcome: Outcome; fallible: unknown; plain: unknown; noResult: unknown }[] = [
    {
      name: 'a value, even one that reports failure inside it',
      outcome: { resolves: { success: false, binding: null } },
      fallible: { status: 'ok', data: { success: false, binding: null } },
      plain: { value: { success: false, binding: null } },
      noResult: { value: undefined },
    },
    {
      name: "the back end's error text",
      outcome: { rejects: 'Invalid theme' },
      fallible: { status: 'error', error: 'Invalid theme' },
      plain: { thrown: 'Invalid theme' },
      noResult: { thrown: 'Invalid theme' },
    },
    {
      name: 'an error record',
      outcome: { rejects: { code: 'nett', detail: 'offline' } },
      fallible: { status: 'error', error: { code: 'nett', detail: 'offline' } },
      plain: { thrown: { code: 'nett', detail: 'offline' } },
      noResult: { thrown: { code: 'nett', detail: 'offline' } },
    },
    {
      name: 'a command the back end lacks',
      outcome: { rejects: notFound },
      fallible: { status: 'error', error: notFound },
      plain: { thrown: notFound },
      noResult: { thrown: notFound },
    },
    {
      name: 'a page-side failure',
      outcome: { rejects: transport },
      fallible: { thrown: transport },
      plain: { thrown: transport },
      noResult: { thrown: transport },
    },
  ];

  async function settle(call: () => Promise<unknown>): Promise<unknown> {
    try {
      return { value: await call() };
    } catch (thrown) {
      return { thrown };
    }
  }

  it.each(cases)('$name', async (row) => {
    script(row.outcome);
    const got = await settle(() => fallible('change_binding', { id: 'transcribe', binding: 'ctrl+space' }));
    expect(got).toEqual('thrown' in (row.fallible as object) ? row.fallible : { value: row.fallible });
    script(row.outcome);
    expect(await settle(() => plain('is_recording'))).toEqual(row.plain);
    script(row.outcome);
    expect(await settle(() => noResult('cancel_operation'))).toEqual(row.noResult);
  });

  it('passes the name and the argument record, an empty one by default', async () => {
    invoke.mockResolvedValue(null);
    await fallible('change_binding', { id: 'transcribe', binding: 'ctrl+space' });
    await plain('is_recording');
    await noResult('cancel_operation');
    expect(invoke.mock.calls).toEqual([
      ['change_binding', { id: 'transcribe', binding: 'ctrl+space' }],
      ['is_recording', {}],
      ['cancel_operation', {}],
    ]);
  });
});
