// @vitest-environment node
// Page code calls the back end only through the generated bindings, which check each call's
// arguments against the command's description; the bridge's untyped call is for the bindings'
// runtime and the framework's own services, which have no description.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';

const src = join(import.meta.dirname, '..', '..');
const allowed = new Set(['theme/bindings/shapes.ts', 'theme/framework.ts', 'theme/ipc.ts']);
// Tests stand in for the bridge, so they name its call.
const isTest = (path: string) => /\.test\.tsx?$/.test(path) || path.includes('/tests/') || path.startsWith('testing/');

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return e.name === 'node_modules' ? [] : sources(path);
    return /\.tsx?$/.test(e.name) ? [path] : [];
  });
}

// An import of `invoke` from the bridge module, static or dynamic.
const takesRawCall = (text: string) =>
  /import\s*\{[^}]*\binvoke\b[^}]*\}\s*from\s*'[./]*(?:theme\/)?ipc'/.test(text) || /import\(\s*'[./]*(?:theme\/)?ipc'\s*\)[^;]*\.invoke\b/.test(text);

describe('the untyped bridge call', () => {
  it('is taken by no page', () => {
    const files = sources(src).map((file) => relative(src, file));
    expect(files).toContain('theme/bindings/shapes.ts');
    const takers = files.filter((file) => !allowed.has(file) && !isTest(file) && takesRawCall(readFileSync(join(src, file), 'utf8')));
    expect(takers).toEqual([]);
  });

  it('is found where a page takes it', () => {
    expect(takesRawCall("import { invoke, listen } from '../theme/ipc';")).toBe(true);
    expect(takesRawCall("const a = await (await import('../theme/ipc')).invoke('x');")).toBe(true);
    expect(takesRawCall("import { listen } from '../theme/ipc';")).toBe(false);
  });
});
