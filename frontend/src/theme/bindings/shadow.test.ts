// @vitest-environment node
// No page code declares a type under a generated name: a page's own shape of a record beside the
// generated one reads as the same type while it drifts from it.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';

const src = join(import.meta.dirname, '..', '..');
// Declarations only (`interface X`, `type X =`), not `type X` inside an import's braces.
const declared = (text: string) =>
  [...text.matchAll(/^\s*(?:export\s+)?(?:declare\s+)?(?:interface\s+([A-Za-z_]\w*)\b|type\s+([A-Za-z_]\w*)\s*(?:<[^=]*>)?\s*=)/gm)].map((m) => m[1] ?? m[2]);

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return e.name === 'bindings' || e.name === 'node_modules' ? [] : sources(path);
    return /\.tsx?$/.test(e.name) ? [path] : [];
  });
}

describe('page types beside the generated ones', () => {
  it('never take a generated name', () => {
    const generated = new Set(declared(readFileSync(join(src, 'theme', 'bindings', 'types.gen.ts'), 'utf8')));
    expect(generated.size).toBeGreaterThan(100);
    const shadows = sources(src).flatMap((file) =>
      declared(readFileSync(file, 'utf8'))
        .filter((name) => generated.has(name))
        .map((name) => `${relative(src, file)}: ${name}`),
    );
    expect(shadows).toEqual([]);
  });
});
