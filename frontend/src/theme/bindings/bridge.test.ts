// @vitest-environment node
// Page code reaches the back end only through the generated bindings, and calls each binding with
// its arguments where the command's declaration has them. The bindings check each call's types;
// these two rules, read from the type checker's own view of the sources, check what the types
// cannot:
// - the untyped call (every declaration marked @bridgeOnly: the bridge's `invoke` and the shapes
//   the bindings are made of) is named by no page, in whatever form: a named or renamed import, a
//   re-export, a namespace import or a dynamic import of its module (which hand out the whole
//   module), under the module's name with or without `.js`, or the bridge's address itself in a
//   string or a template;
// - an argument named like another parameter of the same binding (`kvislAuthEmailVerify(email,
//   code)` against a declaration of `(code, email)`, or `form.email, form.code`) is a swap: both are
//   texts, so the type check passes while the page sends the e-mail address as the code.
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
    // The local names under which this file holds the bindings.
    const bindings = new Set<string>();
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
      // The address in a string, or in the text of a template round what it fills in.
      const text = ts.isStringLiteralLike(node) ? node.text : ts.isTemplateExpression(node) ? [node.head.text, ...node.templateSpans.map((span) => span.literal.text)].join('') : null;
      if (text?.includes('/__kvisla/invoke')) faults.push(`${at(node)}: names the bridge's address`);
      // A binding's arguments against its parameters: a variable named as another of them is swapped.
      if (ts.isCallExpression(node) && ts.isPropertyAccessExpression(node.expression) && ts.isIdentifier(node.expression.expression) && bindings.has(node.expression.expression.text)) {
        const method = node.expression.name.text;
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
    visit(file);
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
    const fine = "import { listen } from '../theme/ipc';\nimport { unwrap } from '../theme/bindings/shapes';\nexport const x = [listen, unwrap];";
    expect(bridgeFaults(sourceFiles({ [page]: fine }), [page])).toEqual([]);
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
});
