// @vitest-environment node

import { beforeEach, describe, expect, it, vi } from 'vitest';

const invoke = vi.fn();
vi.mock('../ipc', () => ({ invoke: (...args: unknown[]) => invoke(...args) }));

const { tolerantInvoke, hasCommand, isMissingCommand } = await import('../tolerant');
const { commands } = await import('../bindings/commands.gen');
const { unwrap } = await import('../bindings/shapes');

beforeEach(() => {
  invoke.mockReset();
});

describe('tolerant call and capability probe', () => {
  // What the back end answers a call with no arguments, and what the page concludes.
  const cases: { name: string; answer: { ok: unknown } | { err: unknown }; tolerant: unknown; present: boolean }[] = [
    { name: 'a value', answer: { ok: [1, 2] }, tolerant: { ok: true, data: [1, 2] }, present: true },
    {
      name: 'the unknown-command rejection',
      answer: { err: 'Command kvisl_ble_feil not found' },
      tolerant: { ok: false, missing: true },
      present: false,
    },
    {
      name: 'a missing argument',
      answer: { err: 'invalid args `id` for command `kvisl_ble_feil`: command kvisl_ble_feil missing required key id' },
      tolerant: { ok: false, missing: false },
      present: true,
    },
    {
      name: "a command's own failure that says not found",
      answer: { err: 'History entry 42 not found' },
      tolerant: { ok: false, missing: false },
      present: true,
    },
    { name: 'an upper-case unknown command', answer: { err: 'UNKNOWN COMMAND' }, tolerant: { ok: false, missing: true }, present: false },
    {
      name: 'an unknown command inside an Error',
      answer: { err: new Error('unknown command: kvisl_x') },
      tolerant: { ok: false, missing: true },
      present: false,
    },
    { name: 'a transport failure', answer: { err: new Error('Failed to fetch') }, tolerant: { ok: false, missing: false }, present: true },
  ];

  it.each(cases)("$name", async ({ answer, tolerant, present }) => {
    invoke.mockImplementation(async () => {
      if ('ok' in answer) return answer.ok;
      throw answer.err;
    });
    expect(await tolerantInvoke(unwrap(commands.kvislBleFeil(7)))).toEqual(tolerant);
    const probed = `probe_${Math.random().toString(36).slice(2)}`;
    expect(await hasCommand(probed)).toBe(present);
    expect(invoke).toHaveBeenLastCalledWith(probed, {});
  });

  it('probes a command once per page load', async () => {
    invoke.mockRejectedValue('Command kvisl_once not found');
    const answers = await Promise.all([hasCommand('kvisl_once'), hasCommand('kvisl_once')]);
    invoke.mockResolvedValue(null);
    answers.push(await hasCommand('kvisl_once'));
    expect(answers).toEqual([false, false, false]);
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it('reads the text of records with a message', () => {
    expect(isMissingCommand({ message: 'Command foo not found' })).toBe(true);
    expect(isMissingCommand({ message: 'Note 3 not found' })).toBe(false);
  });
});
