import { describe, expect, it } from 'vitest';
import { camelCase, render, resolveDescriptions } from './generate-bindings.mjs';

describe('the bindings generator', () => {
  it.each([
    ['change_binding', 'changeBinding'],
    ['get_kvisl_settings', 'getKvislSettings'],
    ['kvisl_mcp_koble_claude', 'kvislMcpKobleClaude'],
    ['is_portable', 'isPortable'],
  ])('names %s %s', (snake, camel) => {
    expect(camelCase(snake)).toBe(camel);
  });

  it('writes each shape with its parameters in order, and a reserved word as a safe parameter name', () => {
    const text = render([
      { name: 'change_binding', registered: true, result: 'fallible', ok: 'unknown', error: 'string',
        arguments: [{ key: 'id', type: 'string' }, { key: 'binding', type: 'string' }] },
      { name: 'is_portable', registered: true, result: 'value', ok: 'boolean', arguments: [] },
      { name: 'cancel_operation', registered: true, result: 'none', arguments: [] },
      { name: 'set_default_thing', registered: true, result: 'none', arguments: [{ key: 'default', type: 'string' }] },
    ]);
    expect(text).toContain("  changeBinding: (id: string, binding: string) => fallible<unknown, string>('change_binding', { id, binding }),\n");
    expect(text).toContain("  isPortable: () => plain<boolean>('is_portable', {}),\n");
    expect(text).toContain("  cancelOperation: () => noResult('cancel_operation', {}),\n");
    expect(text).toContain("  setDefaultThing: (default_: string) => noResult('set_default_thing', { default: default_ }),\n");
    expect(text.indexOf('changeBinding')).toBeLessThan(text.indexOf('cancelOperation'));
  });

  it('takes a command no group registers from the pending list, and refuses one it cannot describe', () => {
    const pending = { kvisl_mote_start: { arguments: ['tittel', 'deltakere'], result: 'fallible' } };
    const [d] = resolveDescriptions([{ name: 'kvisl_mote_start', registered: false }], pending);
    expect(render([d])).toContain("kvislMoteStart: (tittel: unknown, deltakere: unknown) => fallible<unknown, unknown>('kvisl_mote_start', { tittel, deltakere }),");
    expect(() => resolveDescriptions([{ name: 'kvisl_nothing', registered: false }], pending)).toThrow(/kvisl_nothing/);
  });

  it.each([
    [{ name: 'bad name', registered: true, result: 'none', arguments: [] }, /command name/],
    [{ name: 'x_y', registered: true, result: 'none', arguments: [{ key: 'a}); alert(1', type: 'string' }] }, /argument key/],
    [{ name: 'x_y', registered: true, result: 'maybe', arguments: [] }, /result shape/],
  ])('refuses a description it cannot write safely: %j', (description, message) => {
    expect(() => render([description])).toThrow(message);
  });
});
