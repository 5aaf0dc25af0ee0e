// Test: the committed bindings count as stale as soon as a command's description changes. Runs the
// description tool, checks that the unchanged output passes `generate-bindings.mjs --check`, then
// adds an argument to the first command and checks that the same check fails, naming the file and,
// from a build's tool, that build's folder; and likewise for the catalogue when only the first
// command's kind changes.
//
//   node bindings-staleness-check.mjs <kvisla-command-descriptions>
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const generator = join(import.meta.dirname, 'generate-bindings.mjs');
const tool = process.argv[2];
if (!tool) throw new Error('give the description tool');

const described = JSON.parse(execFileSync(tool, { encoding: 'utf8', maxBuffer: 64 << 20 }));
const folder = mkdtempSync(join(tmpdir(), 'kvisla-bindings-'));
const check = (descriptions) => {
  const file = join(folder, 'descriptions.json');
  writeFileSync(file, JSON.stringify(descriptions));
  return spawnSync(process.execPath, [generator, '--check', '--descriptions', file], { encoding: 'utf8' });
};
try {
  const same = check(described);
  if (same.status !== 0) throw new Error(`the unchanged descriptions fail the check: ${same.stderr}`);
  const first = described.commands[0];
  first.arguments = [...first.arguments, { name: 'added_flag', key: 'addedFlag', type: 'boolean' }];
  const changed = check(described);
  if (changed.status === 0) throw new Error(`an added argument of ${first.name} passes the check`);
  if (!changed.stderr.includes('commands.gen.ts is stale')) throw new Error(`unexpected failure: ${changed.stderr}`);
  // The same from a build's description tool: the message names that build's folder.
  const build = join(folder, 'another-build');
  mkdirSync(join(build, 'bin'), { recursive: true });
  const changedFile = join(folder, 'changed.json');
  writeFileSync(changedFile, JSON.stringify(described));
  const changedTool = join(build, 'bin', 'kvisla-command-descriptions');
  writeFileSync(changedTool, `#!/bin/sh\nexec cat '${changedFile}'\n`, { mode: 0o755 });
  const fromTool = spawnSync(process.execPath, [generator, '--check', '--descriptions-from', changedTool], { encoding: 'utf8' });
  if (fromTool.status === 0 || !fromTool.stderr.includes(`run \`cmake --build ${build} --target page_bindings\``))
    throw new Error(`the stale message does not name the build's folder: ${fromTool.stderr}`);
  // A changed kind shows in the catalogue alone.
  const second = JSON.parse(execFileSync(tool, { encoding: 'utf8', maxBuffer: 64 << 20 }));
  second.commands[0].catalogue = second.commands[0].catalogue.replace('\timmediate\t', '\tasync\t');
  const kind = check(second);
  if (kind.status === 0) throw new Error(`a changed kind of ${second.commands[0].name} passes the check`);
  if (!kind.stderr.includes('catalogue.tsv is stale') || kind.stderr.includes('commands.gen.ts'))
    throw new Error(`unexpected failure: ${kind.stderr}`);
} finally {
  rmSync(folder, { recursive: true, force: true });
}
