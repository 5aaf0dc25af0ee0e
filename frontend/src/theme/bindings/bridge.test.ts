// @vitest-environment node
// Page code reaches the back end only through the generated bindings, and calls each binding with
// its arguments where the command's declaration has them. The bindings check each call's types;
// these rules, read from the type checker's own view of the sources, check what the types
// cannot:
// - the untyped call (every declaration marked @bridgeOnly: the bridge's `invoke` and the shapes
//   the bindings are made of) is named by no page, in whatever form: a named or renamed import, a
//   re-export, a namespace import or a dynamic import of its module (which hand out the whole
//   module), under the module's name with or without `.js`; nor the framework's services by a
//   name (`framework`, marked so: a name cast to its type reaches any command);
// - no page spells the page server's own prefix but the asset route, as written: each text is
//   folded from what it is built of (literals joined by `+`, a template and what it fills in, an
//   array joined, `new URL`, the file's constants), read as the server reads a path (escapes
//   decoded, dot segments resolved) and judged whole, so `'/__kv' + 'isla/invoke'`,
//   `'/__kvisla/./invoke'` and `'/__kvisla/%69nvoke'` are the bridge's address too;
// - an argument named like another parameter of the same binding (`kvislAuthEmailVerify(email,
//   code)` against a declaration of `(code, email)`, or `form.email, form.code`) is a swap: both are
//   texts, so the type check passes while the page sends the e-mail address as the code; also
//   where the bindings or one of them are held under another name (`const c = commands`,
//   `const { kvislAuthEmailVerify: verify } = commands`).
// The tolerant call is page code like any other: it asks the generated bindings whether a command
// exists, and never calls one by name.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

const src = join(import.meta.dirname, '..', '..');
const generated = join(src, 'theme', 'bindings', 'commands.gen.ts');
// The bridge itself, which these rules describe.
const bridge = new Set(['theme/ipc.ts', 'theme/bindings/shapes.ts', 'theme/bindings/commands.gen.ts', 'theme/framework.ts']);
// Tests stand in for the bridge, so they name its call.
const isTest = (path: string) => /\.test\.tsx?$/.test(path) || path.includes('/tests/') || path.startsWith('testing/');

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return e.name === 'node_modules' ? [] : sources(path);
    return /\.tsx?$/.test(e.name) ? [path] : [];
  });
}

// The source files by path, read from disk except where `texts` replaces (or adds) one. The rules
// read each file's syntax alone: which module an import names is a matter of its path.
const parse = (path: string, text: string) =>
  ts.createSourceFile(path, text, ts.ScriptTarget.Latest, true, path.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
const onDisk = new Map<string, ts.SourceFile>();

export function sourceFiles(texts: Record<string, string> = {}): Map<string, ts.SourceFile> {
  const files = new Map<string, ts.SourceFile>();
  // Tests are neither checked nor part of the bridge: a quarter of the text, not parsed.
  const pages = sources(src).filter((path) => !isTest(relative(src, path)));
  for (const path of new Set([...pages, ...Object.keys(texts)])) {
    if (path in texts) files.set(path, parse(path, texts[path]));
    else {
      if (!onDisk.has(path)) onDisk.set(path, parse(path, readFileSync(path, 'utf8')));
      files.set(path, onDisk.get(path)!);
    }
  }
  return files;
}

function moduleFile(from: string, specifier: string, files: Map<string, ts.SourceFile>): string | null {
  if (!specifier.startsWith('.')) return null;
  const base = resolve(dirname(from), specifier);
  // A module's name may be spelt as its built file (`./ipc.js` for ipc.ts), as the compiler allows.
  const source = base.replace(/\.(m?j)sx?$/, '');
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, `${source}.ts`, `${source}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')])
    if (files.has(candidate) || (existsSync(candidate) && /\.tsx?$/.test(candidate))) return candidate;
  return null;
}

const hasTag = (node: ts.Node) => ts.getJSDocTags(node).some((tag) => tag.tagName.text === 'bridgeOnly');

// The names each bridge module exports as @bridgeOnly.
function bridgeOnlyExports(files: Map<string, ts.SourceFile>): Map<string, Set<string>> {
  const out = new Map<string, Set<string>>();
  for (const [path, file] of files) {
    const names = new Set<string>();
    for (const statement of file.statements) {
      if (!hasTag(statement) || !ts.canHaveModifiers(statement) || !ts.getModifiers(statement)?.some((m) => m.kind === ts.SyntaxKind.ExportKeyword)) continue;
      if (ts.isFunctionDeclaration(statement) && statement.name) names.add(statement.name.text);
      if (ts.isVariableStatement(statement)) for (const d of statement.declarationList.declarations) if (ts.isIdentifier(d.name)) names.add(d.name.text);
    }
    if (names.size > 0) out.set(path, names);
  }
  return out;
}

// Each binding's parameter names, in order, from the generated object of bindings.
function bindingParameters(file: ts.SourceFile | undefined): Map<string, string[]> {
  const out = new Map<string, string[]>();
  const visit = (node: ts.Node): void => {
    if (ts.isPropertyAssignment(node) && ts.isIdentifier(node.name) && ts.isArrowFunction(node.initializer))
      out.set(node.name.text, node.initializer.parameters.map((p) => p.name.getText().replace(/_$/, '')));
    else ts.forEachChild(node, visit);
  };
  if (file) visit(file);
  return out;
}

const spelling = (name: string) => name.replaceAll('_', '').toLowerCase();

// An expression without the casts and brackets round it.
function unwrapped(node: ts.Expression): ts.Expression {
  while (ts.isParenthesizedExpression(node) || ts.isAsExpression(node) || ts.isNonNullExpression(node) || ts.isSatisfiesExpression(node) || ts.isTypeAssertionExpression(node))
    node = node.expression;
  return node;
}

// The binding a call's callee names: `commands.a`, `commands['a']` under any name the bindings are
// held by, or a name a binding is held under; `member` alone: only the member forms.
function bindingCalled(callee: ts.Expression, bindings: Set<string>, aliases: Map<string, string>, member = false): string | null {
  const e = unwrapped(callee);
  if (!member && ts.isIdentifier(e)) return aliases.get(e.text) ?? null;
  if (ts.isPropertyAccessExpression(e) || ts.isElementAccessExpression(e)) {
    const owner = unwrapped(e.expression);
    if (!ts.isIdentifier(owner) || !bindings.has(owner.text)) return null;
    if (ts.isPropertyAccessExpression(e)) return e.name.text;
    return ts.isStringLiteralLike(e.argumentExpression) ? e.argumentExpression.text : null;
  }
  return null;
}

// A file's constants made of text (`const base = '/__kv' + 'isla'`), by name, for the fold below.
function constantsOf(file: ts.SourceFile): Map<string, ts.Expression> {
  const out = new Map<string, ts.Expression>();
  const visit = (node: ts.Node): void => {
    if (ts.isVariableDeclarationList(node) && node.flags & ts.NodeFlags.Const)
      for (const d of node.declarations) if (ts.isIdentifier(d.name) && d.initializer) out.set(d.name.text, d.initializer);
    ts.forEachChild(node, visit);
  };
  visit(file);
  return out;
}

// What the page may spell of the page server's own addresses: the asset route, in its one spelling.
const allowedAddress = /^\/__kvisla\/asset\?/;
// What stands in a folded text for a part not known until it runs.
const unknown = '\uE000';

// The text an expression makes where it is made of literals: a string, a template (what it fills in
// folded too), `+`, an array of them joined, `new URL(a, b)` (taken as b, then a), a constant of the
// file by its name. Parts not known are `unknown`; null where no literal takes part.
function folded(node: ts.Expression, constants: Map<string, ts.Expression>, depth = 0): string | null {
  const e = unwrapped(node);
  if (depth > 20) return null;
  const fold = (x: ts.Expression) => folded(x, constants, depth + 1);
  const part = (x: ts.Expression) => fold(x) ?? unknown;
  if (ts.isStringLiteralLike(e)) return e.text;
  if (ts.isTemplateExpression(e)) return e.head.text + e.templateSpans.map((s) => part(s.expression) + s.literal.text).join('');
  if (ts.isBinaryExpression(e) && e.operatorToken.kind === ts.SyntaxKind.PlusToken) {
    const [a, b] = [fold(e.left), fold(e.right)];
    return a === null && b === null ? null : (a ?? unknown) + (b ?? unknown);
  }
  if (ts.isIdentifier(e)) {
    const value = constants.get(e.text);
    return value ? fold(value) : null;
  }
  // ['/__kvisla', 'invoke', c].join('/'), and .concat(...)
  if (ts.isCallExpression(e) && ts.isPropertyAccessExpression(e.expression)) {
    const owner = unwrapped(e.expression.expression);
    const name = e.expression.name.text;
    if (name === 'join' && ts.isArrayLiteralExpression(owner)) {
      const parts = owner.elements.map((x) => (ts.isExpression(x) ? fold(x) : null));
      if (parts.every((x) => x === null)) return null;
      const sep = e.arguments[0] ? part(e.arguments[0]) : ',';
      return parts.map((x) => x ?? unknown).join(sep);
    }
    if (name === 'concat') {
      const parts = [fold(owner), ...e.arguments.map(fold)];
      return parts.every((x) => x === null) ? null : parts.map((x) => x ?? unknown).join('');
    }
  }
  if (ts.isNewExpression(e) && ts.isIdentifier(e.expression) && e.expression.text === 'URL' && e.arguments?.length) {
    const [a, b] = [fold(e.arguments[0]), e.arguments[1] ? fold(e.arguments[1]) : null];
    if (a === null && b === null) return null;
    return e.arguments[1] ? `${b ?? unknown}/${a ?? unknown}` : a;
  }
  return null;
}

// A path as a server reads it: escapes decoded, repeated slashes one, `.` and `..` taken away.
function asServed(text: string): string {
  let decoded = text;
  for (let i = 0; i < 3; i++) decoded = decoded.replace(/%([0-9a-f]{2})/gi, (_, hex: string) => String.fromCharCode(parseInt(hex, 16)));
  const out: string[] = [];
  for (const segment of decoded.replace(/\\/g, '/').replace(/\/{2,}/g, '/').split('/')) {
    if (segment === '.') continue;
    if (segment === '..') out.pop();
    else out.push(segment);
  }
  return out.join('/');
}

// The outermost text built of literals that names the page server's own prefix: a fault unless it is
// the asset route as written; null where the node builds no such text.
function addressOf(node: ts.Node, constants: Map<string, ts.Expression>): { fault: string | null } | null {
  if (!ts.isExpression(node) || ts.isIdentifier(node)) return null;
  // A text of the address changed by a method of text (`.replace`, `.slice`): what it becomes is not
  // the text written.
  if (ts.isCallExpression(node) && ts.isPropertyAccessExpression(node.expression) && !['join', 'concat'].includes(node.expression.name.text)) {
    const owner = folded(node.expression.expression, constants);
    if (owner !== null && /__kvisla/i.test(asServed(owner))) return { fault: `changes the page server's own address «${owner.replaceAll(unknown, '…')}» with ${node.expression.name.text}()` };
  }
  const text = folded(node, constants);
  if (text === null) return null;
  const served = asServed(text);
  if (!/__kvisla/i.test(served)) return null;
  if (allowedAddress.test(text) && served === text) return { fault: null };
  return { fault: /\/__kvisla\/invoke/i.test(served) ? "names the bridge's address" : `names the page server's own address «${text.replaceAll(unknown, '…')}»` };
}

// One line per fault: the page file and line, and what it does; of the files `checked`, all by
// default.
export function bridgeFaults(files: Map<string, ts.SourceFile>, checked: string[] = [...files.keys()]): string[] {
  const faults: string[] = [];
  const raw = bridgeOnlyExports(files);
  const parameters = bindingParameters(files.get(generated));
  for (const fileName of checked) {
    const file = files.get(fileName)!;
    const path = relative(src, fileName);
    if (bridge.has(path) || isTest(path)) continue;
    const at = (node: ts.Node) => `${path}:${file.getLineAndCharacterOfPosition(node.getStart()).line + 1}`;
    const target = (specifier: ts.Node | undefined) =>
      specifier && ts.isStringLiteralLike(specifier) ? moduleFile(fileName, specifier.text, files) : null;
    // The local names under which this file holds the bindings (an import, or a name given them
    // again: `const c = commands`), and a binding held under a name of its own (`const { a: b } =
    // commands`, `const b = commands.a`), by that name.
    const bindings = new Set<string>();
    const aliases = new Map<string, string>();
    const constants = constantsOf(file);
    const hold = (node: ts.Node): void => {
      if (ts.isVariableDeclaration(node) && node.initializer) {
        const value = unwrapped(node.initializer);
        const held = ts.isIdentifier(value) && bindings.has(value.text);
        if (held && ts.isIdentifier(node.name)) bindings.add(node.name.text);
        if (held && ts.isObjectBindingPattern(node.name))
          for (const element of node.name.elements) {
            const key = element.propertyName ?? element.name;
            if (ts.isIdentifier(element.name) && (ts.isIdentifier(key) || ts.isStringLiteralLike(key))) aliases.set(element.name.text, key.text);
          }
        const method = bindingCalled(value, bindings, aliases, true);
        if (method !== null && ts.isIdentifier(node.name)) aliases.set(node.name.text, method);
      }
      ts.forEachChild(node, hold);
    };
    const visit = (node: ts.Node): void => {
      if (ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) {
        const module = target(node.moduleSpecifier);
        const clause = ts.isImportDeclaration(node) ? node.importClause?.namedBindings : node.exportClause;
        const named = clause && (ts.isNamedImports(clause) || ts.isNamedExports(clause)) ? clause : null;
        const forbidden = module ? raw.get(module) : undefined;
        // The whole module of an untyped call: a namespace import, a re-export of all.
        if (forbidden && !named && (ts.isExportDeclaration(node) || clause !== undefined))
          faults.push(`${at(node)}: takes the whole of ${relative(src, module!)}, untyped call and all`);
        for (const element of named?.elements ?? []) {
          const imported = (element.propertyName ?? element.name).getText();
          if (forbidden?.has(imported)) faults.push(`${at(element)}: takes the untyped «${imported}» of ${relative(src, module!)}`);
          if (module === generated && imported === 'commands' && ts.isImportDeclaration(node)) bindings.add(element.name.text);
        }
      }
      // A dynamic import hands out the whole module.
      if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword) {
        const module = target(node.arguments[0]);
        if (module && raw.has(module)) faults.push(`${at(node)}: imports ${relative(src, module)} whole, untyped call and all`);
      }
      // The address, however the text is made: folded from the literals it is built of, the spellings
      // a server reads alike made one, and judged whole (a part of it is not judged again).
      const address = addressOf(node, constants);
      if (address !== null) {
        if (address.fault) faults.push(`${at(node)}: ${address.fault}`);
        return;
      }
      // A binding's arguments against its parameters: a variable named as another of them is swapped.
      const method = ts.isCallExpression(node) ? bindingCalled(node.expression, bindings, aliases) : null;
      if (ts.isCallExpression(node) && method !== null) {
        const names = parameters.get(method) ?? [];
        // A variable's name, or the member read (`form.email`) and what it is read from.
        const named = node.arguments.map((a) =>
          ts.isIdentifier(a) ? { name: a.text, from: null } : ts.isPropertyAccessExpression(a) ? { name: a.name.text, from: a.expression.getText() } : null);
        node.arguments.forEach((argument, i) => {
          const arg = named[i];
          if (arg === null || i >= names.length || spelling(arg.name) === spelling(names[i])) return;
          const j = names.findIndex((q) => spelling(q) === spelling(arg.name));
          const other = j < 0 ? undefined : names[j];
          // A member is swapped where the parameter it names takes a member of the same record
          // (`form.code, form.email`); `speaker.id` for a speaker beside a meeting's `id` is not.
          if (arg.from !== null && named[j]?.from !== arg.from) return;
          if (other !== undefined) faults.push(`${at(argument)}: commands.${method} gets «${argument.getText()}» as its parameter ${names[i]}, beside its parameter ${other}: swapped?`);
        });
      }
      ts.forEachChild(node, visit);
    };
    // The imports first, then the names given them again, then the rest.
    for (const statement of file.statements) if (ts.isImportDeclaration(statement)) visit(statement);
    hold(file);
    for (const statement of file.statements) if (!ts.isImportDeclaration(statement)) visit(statement);
  }
  return faults;
}

// The first case parses every page source, which takes seconds of one processor and grows with the
// sources; on a loaded machine that outlasts the default limit, which is meant for a case's own work.
describe('the pages and the bridge', { timeout: 120_000 }, () => {
  const page = join(src, 'account', 'probe.ts');

  it('takes the untyped call nowhere, and passes every binding its arguments in order', () => {
    const files = sourceFiles();
    expect(bridgeOnlyExports(files).get(join(src, 'theme', 'ipc.ts'))).toEqual(new Set(['invoke']));
    expect(bridgeOnlyExports(files).get(join(src, 'theme', 'framework.ts'))).toEqual(new Set(['framework']));
    expect(bindingParameters(files.get(generated)).get('kvislAuthEmailVerify')).toEqual(['email', 'code']);
    expect(bridgeFaults(files)).toEqual([]);
  });

  it('refuses every road to the untyped call', () => {
    const roads = [
      "import * as bridge from '../theme/ipc';\nexport const x = bridge.invoke('get_app_settings');",
      "import { invoke as call } from '../theme/ipc';\nexport const x = call('get_app_settings');",
      "export { invoke } from '../theme/ipc';",
      "export * from '../theme/bindings/shapes';",
      "export const x = import('../theme/ipc').then((m) => m.listen);",
      "import { plain } from '../theme/bindings/shapes';\nexport const x = plain('get_app_settings');",
      "export const x = fetch('/__kvisla/invoke/get_app_settings', { method: 'POST' });",
      "import { invoke } from '../theme/ipc.js';\nexport const x = invoke('get_app_settings');",
      "export const call = (c: string) => fetch(`/__kvisla/invoke/${c}`, { method: 'POST' });",
      // The address built, or spelt as the server reads it alike.
      "export const x = fetch('/__kvisla/' + 'invoke/get_app_settings', { method: 'POST' });",
      "const base = '/__kv' + 'isla';\nexport const x = fetch(`${base}/invoke/get_app_settings`, { method: 'POST' });",
      "export const x = fetch('/__kvisla/./invoke/get_app_settings', { method: 'POST' });",
      "export const x = fetch('/__kvisla/asset/../invoke/get_app_settings', { method: 'POST' });",
      "export const x = fetch('/__kvisla/%69nvoke/get_app_settings', { method: 'POST' });",
      "export const x = fetch('/%5F%5Fkvisla/invoke/get_app_settings', { method: 'POST' });",
      "export const call = (c: string) => fetch(['', '__kvisla', 'invoke', c].join('/'), { method: 'POST' });",
      "export const x = fetch(new URL('invoke/get_app_settings', location.origin + '/__kvisla/'), { method: 'POST' });",
      "export const x = fetch(`/__kvisla/${'invoke'}/get_app_settings`, { method: 'POST' });",
      "export const x = fetch('/__kvisla/asset?path=x'.replace('asset?path=x', 'invoke/get_app_settings'), { method: 'POST' });",
      // The framework's services by a name of the page's choosing.
      "import { framework, type FrameworkCall } from '../theme/framework';\nexport const x = framework('kvisl_history_clear' as FrameworkCall, {} as never);",
    ];
    for (const text of roads) {
      const faults = bridgeFaults(sourceFiles({ [page]: text }), [page]);
      expect(faults, text).not.toEqual([]);
    }
    // The tolerant call's old way of learning whether a command exists: calling it by name with no
    // arguments, which would run `kvisl_history_clear`.
    const tolerant = join(src, 'theme', 'tolerant.ts');
    const probing = "import { invoke } from './ipc';\nexport const hasCommand = (command: string) => invoke(command, {}).then(() => true, () => false);";
    expect(bridgeFaults(sourceFiles({ [tolerant]: probing }), [tolerant])).not.toEqual([]);
    const fine = [
      "import { listen } from '../theme/ipc';\nimport { unwrap } from '../theme/bindings/shapes';\nexport const x = [listen, unwrap];",
      "export const x = (path: string) => '/__kvisla/asset?path=' + encodeURIComponent(path);",
      "import { services } from '../theme/framework';\nexport const x = services.openUrl('https://kvisla.no');",
    ];
    for (const text of fine) expect(bridgeFaults(sourceFiles({ [page]: text }), [page]), text).toEqual([]);
  });

  it('finds the e-mail address sent as the code when the declaration takes the code first', () => {
    const swapped = readFileSync(generated, 'utf8').replace(
      /kvislAuthEmailVerify: \(email: string, code: string\) => (.*)\{ email, code \}/,
      'kvislAuthEmailVerify: (code: string, email: string) => $1{ code, email }',
    );
    expect(swapped).toContain('kvislAuthEmailVerify: (code: string, email: string)');
    const faults = bridgeFaults(sourceFiles({ [generated]: swapped }));
    expect(faults).toHaveLength(2);
    expect(faults[0]).toMatch(/^services\/account\.ts:\d+: commands\.kvislAuthEmailVerify gets «email» as its parameter code, beside its parameter email/);
  });

  it('finds a swap through the members of a record', () => {
    const call = (args: string) => `import { commands } from '../theme/bindings/commands.gen';\nexport const x = (form: { email: string; code: string }) => commands.kvislAuthEmailVerify(${args});`;
    const swapped = bridgeFaults(sourceFiles({ [page]: call('form.code, form.email') }), [page]);
    expect(swapped).toHaveLength(2);
    expect(swapped[0]).toMatch(/gets «form\.code» as its parameter email, beside its parameter code/);
    expect(bridgeFaults(sourceFiles({ [page]: call('form.email, form.code') }), [page])).toEqual([]);
  });

  it('finds a swap through the bindings held under another name', () => {
    const file = (body: string) => `import { commands } from '../theme/bindings/commands.gen';\nexport const x = (email: string, code: string) => {\n${body}\n};`;
    const swaps = [
      'const c = commands;\nreturn c.kvislAuthEmailVerify(code, email);',
      'const { kvislAuthEmailVerify } = commands;\nreturn kvislAuthEmailVerify(code, email);',
      'const { kvislAuthEmailVerify: verify } = commands;\nreturn verify(code, email);',
      'const verify = commands.kvislAuthEmailVerify;\nreturn verify(code, email);',
      "return commands['kvislAuthEmailVerify'](code, email);",
      'return (commands as typeof commands).kvislAuthEmailVerify(code, email);',
    ];
    for (const body of swaps) expect(bridgeFaults(sourceFiles({ [page]: file(body) }), [page]), body).toHaveLength(2);
    expect(bridgeFaults(sourceFiles({ [page]: file('const { kvislAuthEmailVerify: verify } = commands;\nreturn verify(email, code);') }), [page])).toEqual([]);
  });
});
