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
//
// The four checks run in this process through the compiler's own interface, with the files that
// did not change parsed once: four runs of `tsc` each loaded the compiler and parsed the same
// library and package types again, about three processor-seconds a run.
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const frontend = join(import.meta.dirname, '..');
const generator = join(import.meta.dirname, 'generate-bindings.mjs');
const ts = createRequire(join(frontend, 'package.json'))('typescript');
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

// What `tsc --noEmit -p <folder>` reports, and whether it passes, from a program built afresh each
// time; a file whose text is what it was keeps its parsed form (the compiler's own editor service
// shares them so).
const parsedFiles = new Map();
let lastProgram;
function compilerDiagnostics() {
  const config = ts.getParsedCommandLineOfConfigFile(join(folder, 'tsconfig.json'), {}, {
    ...ts.sys,
    onUnRecoverableConfigFileDiagnostic: (d) => {
      throw new Error(ts.flattenDiagnosticMessageText(d.messageText, '\n'));
    },
  });
  const host = ts.createCompilerHost(config.options);
  const parse = host.getSourceFile;
  host.getSourceFile = (fileName, languageVersion, ...rest) => {
    const text = host.readFile(fileName);
    const known = parsedFiles.get(fileName);
    // The parse options come as a new object each time; what they say is what counts.
    const how = typeof languageVersion === 'object' ? JSON.stringify(languageVersion) : String(languageVersion);
    if (known && known.text === text && known.how === how) return known.file;
    const file = parse.call(host, fileName, languageVersion, ...rest);
    if (file) parsedFiles.set(fileName, { text, how, file });
    return file;
  };
  const program = ts.createProgram({
    rootNames: config.fileNames,
    options: config.options,
    host,
    oldProgram: lastProgram,
    configFileParsingDiagnostics: ts.getConfigFileParsingDiagnostics(config),
  });
  lastProgram = program;
  const diagnostics = ts.getPreEmitDiagnostics(program);
  const output = ts.formatDiagnostics(diagnostics, {
    getCanonicalFileName: (f) => f,
    getCurrentDirectory: () => process.cwd(),
    getNewLine: () => '\n',
  });
  return { ok: diagnostics.length === 0, output };
}

// Writes the bindings from the changed descriptions and answers the type check's outcome.
function typeCheck(change) {
  const descriptions = described();
  const command = descriptions.commands.find((c) => c.name === 'get_history_entries');
  if (!command) throw new Error('the descriptions have no get_history_entries');
  change(command);
  const file = join(folder, 'descriptions.json');
  writeFileSync(file, JSON.stringify(descriptions));
  execFileSync(process.execPath, [generator, '--descriptions', file, '--out', bindings]);
  return compilerDiagnostics();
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
