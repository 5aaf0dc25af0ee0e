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

describe('tolerant call and the commands this build has', () => {
  // What the back end answers a call, and what the tolerant call makes of it.
  const cases: { name: string; answer: { ok: unknown } | { err: unknown }; tolerant: unknown }[] = [
    { name: 'a value', answer: { ok: [1, 2] }, tolerant: { ok: true, data: [1, 2] } },
    { name: 'the unknown-command rejection', answer: { err: 'Command kvisl_ble_feil not found' }, tolerant: { ok: false, missing: true } },
    {
      name: 'a missing argument',
      answer: { err: 'invalid args `id` for command `kvisl_ble_feil`: command kvisl_ble_feil missing required key id' },
      tolerant: { ok: false, missing: false },
    },
    { name: "a command's own failure that says not found", answer: { err: 'History entry 42 not found' }, tolerant: { ok: false, missing: false } },
    { name: 'an upper-case unknown command', answer: { err: 'UNKNOWN COMMAND' }, tolerant: { ok: false, missing: true } },
    { name: 'an unknown command inside an Error', answer: { err: new Error('unknown command: kvisl_x') }, tolerant: { ok: false, missing: true } },
    { name: 'a transport failure', answer: { err: new Error('Failed to fetch') }, tolerant: { ok: false, missing: false } },
  ];

  it.each(cases)('$name', async ({ answer, tolerant }) => {
    invoke.mockImplementation(async () => {
      if ('ok' in answer) return answer.ok;
      throw answer.err;
    });
    expect(await tolerantInvoke(unwrap(commands.kvislBleFeil(7)))).toEqual(tolerant);
  });

  it('knows the commands from the generated bindings, calling none of them', () => {
    expect(hasCommand('kvisl_ble_feil')).toBe(true);
    expect(hasCommand('kvisl_history_clear')).toBe(true);
    expect(hasCommand('get_app_settings')).toBe(true);
    expect(hasCommand('kvisl_not_a_command')).toBe(false);
    expect(hasCommand('kvislBleFeil')).toBe(false);
    expect(hasCommand('toString')).toBe(false);
    // A name the object of bindings inherits, in the form of a command's name.
    expect(hasCommand('constructor')).toBe(false);
    expect(invoke).not.toHaveBeenCalled();
  });

  it('reads the text of records with a message', () => {
    expect(isMissingCommand({ message: 'Command foo not found' })).toBe(true);
    expect(isMissingCommand({ message: 'Note 3 not found' })).toBe(false);
  });
});
