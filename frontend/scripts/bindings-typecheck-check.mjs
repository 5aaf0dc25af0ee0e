// Test: a page's call is type-checked against the command's described arguments. Copies the pages
// to a temporary folder, writes their bindings there from the description tool's output changed
// one way at a time, and type-checks the history reader (the page whose read of the history sends
// `cursor` and `limit`):
// - unchanged, it passes;
// - with `limit` renamed, it still passes and the binding sends the new key, so the page cannot go
//   on sending the old one;
// - with `limit` taking text, or with `limit` gone, the type check fails in that page.
//
//   node bindings-typecheck-check.mjs <kvisla-command-descriptions>
import { execFileSync, spawnSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const frontend = join(import.meta.dirname, '..');
const generator = join(import.meta.dirname, 'generate-bindings.mjs');
const tsc = join(frontend, 'node_modules', 'typescript', 'bin', 'tsc');
const page = 'src/stores/historySnapshot.ts';
const tool = process.argv[2];
if (!tool) throw new Error('give the description tool');

const described = () => JSON.parse(execFileSync(tool, { encoding: 'utf8', maxBuffer: 64 << 20 }));
const folder = mkdtempSync(join(tmpdir(), 'kvisla-typecheck-'));
const bindings = join(folder, 'src', 'theme', 'bindings');
cpSync(join(frontend, 'src'), join(folder, 'src'), { recursive: true });
symlinkSync(join(frontend, 'node_modules'), join(folder, 'node_modules'), 'dir');
writeFileSync(
  join(folder, 'tsconfig.json'),
  JSON.stringify({ extends: join(frontend, 'tsconfig.json'), include: [], files: [page] }),
);

// Writes the bindings from the changed descriptions and answers the type check's outcome.
function typeCheck(change) {
  const descriptions = described();
  const command = descriptions.commands.find((c) => c.name === 'get_history_entries');
  if (!command) throw new Error('the descriptions have no get_history_entries');
  change(command);
  const file = join(folder, 'descriptions.json');
  writeFileSync(file, JSON.stringify(descriptions));
  execFileSync(process.execPath, [generator, '--descriptions', file, '--out', bindings]);
  const run = spawnSync(process.execPath, [tsc, '--noEmit', '-p', folder], { encoding: 'utf8' });
  return { ok: run.status === 0, output: run.stdout + run.stderr };
}

const limit = (command) => command.arguments.find((a) => a.key === 'limit');
try {
  const same = typeCheck(() => {});
  if (!same.ok) throw new Error(`the unchanged bindings fail the type check:\n${same.output}`);

  const renamed = typeCheck((command) => Object.assign(limit(command), { name: 'page_size', key: 'pageSize' }));
  if (!renamed.ok) throw new Error(`a renamed argument fails the type check:\n${renamed.output}`);
  if (!readFileSync(join(bindings, 'commands.gen.ts'), 'utf8').includes("('get_history_entries', { cursor, pageSize })"))
    throw new Error('the binding does not send the renamed key');

  for (const [what, change] of [
    ['a retyped argument', (command) => (limit(command).type = 'string | null')],
    ['a removed argument', (command) => (command.arguments = command.arguments.filter((a) => a.key !== 'limit'))],
  ]) {
    const failed = typeCheck(change);
    if (failed.ok) throw new Error(`${what} passes the type check`);
    if (!failed.output.includes(page)) throw new Error(`${what} fails elsewhere than in ${page}:\n${failed.output}`);
  }
} finally {
  rmSync(folder, { recursive: true, force: true });
}
