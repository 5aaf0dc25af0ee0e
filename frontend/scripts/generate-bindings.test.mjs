// @vitest-environment node

import { describe, expect, it } from 'vitest';
import { camelCase, render, renderTypes, splitDescriptions } from './generate-bindings.mjs';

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
      { name: 'change_binding', result: 'fallible', ok: 'unknown', error: 'string',
        arguments: [{ key: 'id', type: 'string' }, { key: 'binding', type: 'string' }] },
      { name: 'is_portable', result: 'value', ok: 'boolean', arguments: [] },
      { name: 'cancel_operation', result: 'none', arguments: [] },
      { name: 'set_default_thing', result: 'none', arguments: [{ key: 'default', type: 'string' }] },
    ]);
    expect(text).toContain("  changeBinding: (id: string, binding: string) => fallible<unknown, string>('change_binding', { id, binding }),\n");
    expect(text).toContain("  isPortable: () => plain<boolean>('is_portable', {}),\n");
    expect(text).toContain("  cancelOperation: () => noResult('cancel_operation', {}),\n");
    expect(text).toContain("  setDefaultThing: (default_: string) => noResult('set_default_thing', { default: default_ }),\n");
    expect(text.indexOf('changeBinding')).toBeLessThan(text.indexOf('cancelOperation'));
  });

  it('writes a command\'s documentation as TSDoc above its method, and none without one', () => {
    const text = render([
      { name: 'start_keys', result: 'none', doc: ' Starts key recording.\n Fails while one runs.', arguments: [] },
      { name: 'is_portable', result: 'value', ok: 'boolean', doc: '', arguments: [] },
    ]);
    expect(text).toContain("  /**\n   * Starts key recording.\n   * Fails while one runs.\n   */\n  startKeys: () => noResult('start_keys', {}),\n");
    expect(text).toContain("{}),\n  isPortable: () => plain<boolean>('is_portable', {}),\n");
  });

  it('imports the page types its commands name, and none when they name none', () => {
    const text = render([
      { name: 'get_history_entries', result: 'fallible', ok: 'HistoryEntry[]', error: 'string', arguments: [] },
      { name: 'kvisl_auth_start', result: 'fallible', ok: 'AuthStatus', error: 'AuthError',
        arguments: [{ key: 'provider', type: 'AuthProvider' }] },
    ], new Set(['AuthError', 'AuthProvider', 'AuthStatus', 'HistoryEntry', 'Unused']));
    expect(text).toContain("import type {\n  AuthError, AuthProvider, AuthStatus, HistoryEntry,\n} from './types.gen';\n");
    expect(render([{ name: 'is_portable', result: 'value', ok: 'boolean', arguments: [] }], new Set(['Unused'])))
      .not.toContain('types.gen');
  });

  it.each([
    [{ name: 'bad name', result: 'none', arguments: [] }, /command name/],
    [{ name: 'x_y', result: 'none', arguments: [{ key: 'a}); alert(1', type: 'string' }] }, /argument key/],
    [{ name: 'x_y', result: 'maybe', arguments: [] }, /result shape/],
  ])('refuses a description it cannot write safely: %j', (description, message) => {
    expect(() => render([description])).toThrow(message);
  });
});

describe('the page types', () => {
  const text = () => ({ primitive: 'text' });
  const types = [
    { name: 'Entry', doc: ' One entry.\n Two lines.', shape: { record: { fields_kind: 'named', fields: [
      { name: 'id', doc: '', optional: false, flatten: false, type: { primitive: 'i64' } },
      { name: 'note', doc: ' A note.', optional: true, flatten: false, type: { nullable: text() } },
      { name: 'seg', doc: '', optional: false, flatten: false },
      { name: 'tags', doc: '', optional: false, flatten: false, type: { list: { ref: 'Kind' } } },
      { name: 'by_id', doc: '', optional: false, flatten: false, type: { map: [text(), { nullable: { primitive: 'u8' } }] } },
    ] } } },
    { name: 'Kind', doc: '', shape: { enum: { repr: 'external', tag: '', content: '', variants: [
      { name: 'ord', doc: ' A word.', skip: false, fields_kind: 'unit', fields: [] },
      { name: 'erstatt', doc: '', skip: false, fields_kind: 'unit', fields: [] },
    ] } } },
    { name: 'Percentile', doc: '', shape: { enum: { repr: 'external', tag: '', content: '', variants: [
      { name: 'no_data', doc: '', skip: false, fields_kind: 'unit', fields: [] },
      { name: 'ms', doc: '', skip: false, fields_kind: 'unnamed', fields: [{ name: '', doc: '', type: { primitive: 'f64' } }] },
      { name: 'Url', doc: '', skip: false, fields_kind: 'named', fields: [{ name: 'url', doc: '', type: text() }] },
    ] } } },
    { name: 'Status', doc: '', shape: { enum: { repr: 'internal', tag: 'steg', content: '', variants: [
      { name: 'ferdig', doc: '', skip: false, fields_kind: 'unit', fields: [] },
      { name: 'skriver', doc: '', skip: false, fields_kind: 'named', fields: [{ name: 'prosent', doc: '', type: { primitive: 'u8' } }] },
    ] } } },
    { name: 'SecretMap', doc: '', shape: { map: [text(), text()] } },
  ];
  const out = renderTypes(types);

  it('writes a record as an interface: optional with ?, nullable as | null, skipped fields left out, docs as TSDoc', () => {
    expect(out).toContain('/**\n * One entry.\n * Two lines.\n */\nexport interface Entry {\n  id: number;\n  /** A note. */\n  note?: string | null;\n');
    expect(out).not.toContain('seg');
    expect(out).toContain('  tags: Kind[];\n  by_id: { [key in string]?: number | null };\n}');
  });

  it('writes unit enumerations as unions, data variants as objects, an internal tag as a discriminated union', () => {
    expect(out).toContain('export type Kind =\n  /** A word. */\n  | "ord"\n  | "erstatt";');
    expect(out).toContain('  | "no_data"\n  | { ms: number }\n  | { Url: {\n    url: string;\n  } };');
    expect(out).toContain('  | { steg: "ferdig" }\n  | {\n    steg: "skriver";\n    prosent: number;\n  };');
    expect(out).toContain('export type SecretMap = { [key in string]?: string };');
  });

  it('writes an untagged type that refers to itself, its number given in place, on one line each', () => {
    const self = { ref: 'JsonValue' };
    const one = (name, type) => ({ name, doc: '', skip: false, fields_kind: 'unnamed', fields: [{ name: '', doc: '', type }] });
    const number = { enum: { repr: 'untagged', tag: '', content: '', variants: [
      one('F64', { primitive: 'f64' }), one('I64', { primitive: 'i64' }), one('U64', { primitive: 'u64' })] } };
    const json = renderTypes([{ name: 'JsonValue', doc: '', shape: { enum: { repr: 'untagged', tag: '', content: '', variants: [
      { name: 'Null', doc: '', skip: false, fields_kind: 'unit', fields: [] },
      one('Bool', { primitive: 'bool' }), one('Number', number), one('String', text()),
      one('Array', { list: self }), one('Object', { map: [text(), self] }),
    ] } } }]);
    expect(json).toContain('export type JsonValue =\n  | null\n  | boolean\n  | number\n  | string\n  | JsonValue[]\n'
      + '  | { [key in string]?: JsonValue };\n');
  });

  it('stops at two named types of one name and at a reference the collection lacks', () => {
    expect(() => renderTypes([types[1], types[1]])).toThrow(/two named types are called Kind/);
    expect(() => renderTypes([types[0]])).toThrow(/Kind/);
  });

  it('reads the tool output with and without the types', () => {
    expect(splitDescriptions([{ name: 'a' }])).toEqual({ commands: [{ name: 'a' }], types: [] });
    expect(splitDescriptions({ commands: [], types })).toEqual({ commands: [], types });
  });
});
