#!/usr/bin/env node
// The failing tests of one phase of scripts/test, each with its first error line, for the summary
// at the end of a red run. Usage: node scripts/test-failures.mjs KIND FILE, where KIND says what
// FILE holds: ctest (CTest's output with --output-on-failure), tap (node's test runner), vitest
// (Vitest's JSON report), tsc (the type checker's output) or build (ninja's output).
// node scripts/test-failures.mjs --slowest N KIND FILE [KIND FILE]...: the N slowest tests of the
// run over those outputs (ctest, ctestlog, tap or vitest), slowest first, each with its seconds and
// kind.
import { existsSync, readFileSync } from 'node:fs';

const shown = 30;
const read = (file) => (file && existsSync(file) ? readFileSync(file, 'utf8').replace(/\x1b\[[0-9;]*m/g, '') : '');
let kind, file, text, lines;
function load(k, f) {
  [kind, file, text] = [k, f, read(f)];
  lines = text.split('\n');
}

// The first line of a block that says what went wrong; gtest's "file:line: Failure" keeps the
// lines after it, which say what was compared and with which values.
function firstError(block) {
  for (let i = 0; i < block.length; i++) {
    if (/: Failure$/.test(block[i])) return failureText(block, i);
  }
  const found = block.find((l) => /error|fail|fault|timeout|timed out|abort|exception|what\(\)/i.test(l) && !/^\[ *(RUN|OK) /.test(l.trim()));
  return (found ?? block.find((l) => l.trim() !== '') ?? '(no output)').trim();
}

// gtest's failure at block[at] with what it compared: the lines up to the next failure, the case's
// end or a blank line, at most eight, on one line.
function failureText(block, at) {
  const said = [block[at].trim()];
  for (let i = at + 1; i < block.length && said.length < 9; i++) {
    const l = block[i].trim();
    if (l === '' || /: Failure$/.test(l) || /^\[ *(RUN|OK|FAILED) +\]/.test(l)) break;
    said.push(l);
  }
  return said.join(' ');
}

// The cases of one suite's output that failed, each with its first failure: gtest ends a failed
// case with "[  FAILED  ] Suite.Case (N ms)"; the summary's list at the end has no time.
function failedCases(output) {
  const cases = [];
  for (let i = 0; i < output.length; i++) {
    const m = output[i].match(/^\[ +FAILED +\] (\S+?)(?:, where .*)? \(\d+ ms\)$/);
    if (!m) continue;
    let start = i;
    while (start > 0 && !output[start].startsWith(`[ RUN      ] ${m[1]}`)) start--;
    const block = output.slice(start + 1, i);
    const at = block.findIndex((l) => /: Failure$/.test(l));
    cases.push(`${m[1]}: ${at >= 0 ? failureText(block, at) : firstError(block)}`);
  }
  return cases;
}

function ctest() {
  const failed = [];
  const listed = lines.findIndex((l) => l.startsWith('The following tests FAILED:'));
  if (listed >= 0) {
    for (const l of lines.slice(listed + 1)) {
      const m = l.match(/^\s*\d+ - (\S+) \((.+)\)/);
      if (!m) break;
      failed.push({ name: m[1], why: m[2] });
    }
  }
  return failed.flatMap(({ name, why }) => {
    // Its output runs from its result line to the next test's.
    const start = lines.findIndex((l) => l.includes(`: ${name} `) && /Test +#\d+:/.test(l));
    if (start < 0) return [`${name} (${why})`];
    let end = start + 1;
    while (end < lines.length && !/^\s*\d+\/\d+ Test +#\d+:|^\s*Start +\d+:|^\d+% tests passed/.test(lines[end])) end++;
    const output = lines.slice(start + 1, end);
    // A case that hung is the last one that started.
    const running = output.filter((l) => /^\[ RUN +\] /.test(l)).pop();
    if (why === 'Timeout' && running) return [`${name} (${why}): ${running.trim()}`];
    // A suite runs its cases in one process: each failing case is named with what it compared.
    const cases = failedCases(output);
    if (cases.length) return cases.map((c) => `${name} (${why}): ${c}`);
    return [`${name} (${why}): ${output.length ? firstError(output) : '(no output)'}`];
  });
}

function tap() {
  const out = [];
  for (let i = 0; i < lines.length; i++) {
    const m = lines[i].match(/^(\s*)not ok \d+ - (.*)$/);
    if (!m) continue;
    const indent = m[1].length;
    const block = [];
    for (let j = i + 1; j < lines.length && (lines[j].trim() === '' || lines[j].search(/\S/) > indent); j++) {
      if (/^\s*(# Subtest|ok |not ok )/.test(lines[j]) && lines[j].search(/\S/) <= indent + 4) break;
      block.push(lines[j]);
    }
    // A test that failed only through its subtests is named by them.
    if (block.some((l) => /failureType: 'subtestsFailed'/.test(l))) continue;
    const at = block.findIndex((l) => /^\s*error: /.test(l));
    let error = '(no error text)';
    if (at >= 0) {
      const value = block[at].replace(/^\s*error: /, '');
      error = /^[|>]-?$/.test(value) ? (block.slice(at + 1).find((l) => l.trim() !== '') ?? '').trim() : value.replace(/^'|'$/g, '');
    }
    out.push(`${m[2]}: ${error}`);
  }
  return out;
}

function vitest() {
  let report;
  try {
    report = JSON.parse(text);
  } catch {
    return text.trim() ? ['(the JSON report could not be read)'] : [];
  }
  const out = [];
  for (const suite of report.testResults ?? []) {
    const failed = (suite.assertionResults ?? []).filter((a) => a.status === 'failed');
    for (const a of failed) out.push(`${a.fullName}: ${firstError(String(a.failureMessages?.[0] ?? '').split('\n'))}`);
    if (!failed.length && suite.status === 'failed') out.push(`${suite.name}: ${firstError(String(suite.message ?? '').split('\n'))}`);
  }
  return out;
}

// The type checker's first error in each file.
function tsc() {
  const seen = new Map();
  for (const l of lines) {
    const m = l.match(/^(.+?)\(\d+,\d+\): error /);
    if (m && !seen.has(m[1])) seen.set(m[1], l.trim());
  }
  return [...seen.values()];
}

// The first target that failed with its first error; else the last line said (a script's own
// complaint).
function build() {
  const at = lines.findIndex((l) => /^FAILED: /.test(l));
  if (at < 0) {
    const last = lines.filter((l) => l.trim() !== '').pop();
    return last ? [last.trim()] : [];
  }
  const error = lines.slice(at).find((l) => /error:|Error /.test(l));
  return [`${lines[at].replace(/^FAILED: /, '')}: ${(error ?? '(no error text)').trim()}`];
}

// The time of each test that the output names, in seconds: CTest's result lines (one per entry: a
// gtest suite, named as a suite, or a script's test), the cases of CTest's own log of every entry's
// whole output (Testing/Temporary/LastTest.log), the test runner's tests that hold no others, and
// Vitest's cases.
const timed = {
  ctest: () =>
    lines.flatMap((l) => {
      const m = l.match(/^\s*\d+\/\d+ Test +#\d+: (\S+) \.*.*?\s([\d.]+) sec$/);
      return m ? [{ name: m[1].includes('/') ? `suite ${m[1]}` : m[1], seconds: Number(m[2]) }] : [];
    }),
  // Each gtest case with its own time; an entry without cases (a script's test) as a whole; a suite
  // whose cases did not all end (its time-out) as a suite, with the number of its cases. A case that
  // runs the executable again in a child prints the child's lines inside its own: the outer lines
  // count (the first count of cases, a case once at its longest time).
  ctestlog: () => {
    const out = [];
    let entry = null;
    const close = () => {
      if (!entry) return;
      const cases = [...entry.cases].map(([name, seconds]) => ({ name, seconds }));
      out.push(...cases);
      if (entry.count === null && cases.length === 0) out.push({ name: entry.name, seconds: entry.seconds });
      else if (entry.count !== null && cases.length < entry.count) {
        out.push({ name: `suite ${entry.name} (${entry.count} tests, ${cases.length} ended)`, seconds: entry.seconds });
      }
      entry = null;
    };
    for (const l of lines) {
      const start = l.match(/^\d+\/\d+ Test: (\S+)$/);
      if (start) {
        close();
        entry = { name: start[1], cases: new Map(), count: null, seconds: 0 };
        continue;
      }
      if (!entry) continue;
      const running = l.match(/^\[=+\] Running (\d+) tests? from/);
      const done = l.match(/^\[ +(?:OK|FAILED) +\] (\S+?)(?:, where .*)? \((\d+) ms\)$/);
      const took = l.match(/^Test time = +([\d.]+) sec$/);
      if (running) entry.count ??= Number(running[1]);
      else if (done) entry.cases.set(done[1], Math.max(entry.cases.get(done[1]) ?? 0, Number(done[2]) / 1000));
      else if (took) entry.seconds = Number(took[1]);
    }
    close();
    return out;
  },
  tap: () => {
    const out = [];
    for (let i = 0; i < lines.length; i++) {
      const m = lines[i].match(/^(\s*)(?:not )?ok \d+ - (.*?)(?: # .*)?$/);
      if (!m) continue;
      // A test that holds others ends its block with their plan ("1..N"), indented deeper.
      let before = i - 1;
      while (before >= 0 && lines[before].trim() === '') before--;
      if (before >= 0 && /^\s*1\.\.\d+$/.test(lines[before]) && lines[before].search(/\S/) > m[1].length) continue;
      for (let j = i + 1; j < lines.length && lines[j].search(/\S/) > m[1].length; j++) {
        const d = lines[j].match(/^\s*duration_ms: ([\d.]+)/);
        if (d) {
          out.push({ name: m[2], seconds: Number(d[1]) / 1000 });
          break;
        }
      }
    }
    return out;
  },
  vitest: () => {
    let report;
    try {
      report = JSON.parse(text);
    } catch {
      return [];
    }
    return (report.testResults ?? []).flatMap((suite) =>
      (suite.assertionResults ?? []).map((a) => ({ name: a.fullName, seconds: (a.duration ?? 0) / 1000 })),
    );
  },
};

const args = process.argv.slice(2);
if (args[0] === '--slowest') {
  const count = Number(args[1]);
  const all = [];
  for (let i = 2; i + 1 < args.length; i += 2) {
    if (!timed[args[i]]) {
      console.error(`test-failures: no times in kind ${args[i]}`);
      process.exit(2);
    }
    load(args[i], args[i + 1]);
    all.push(...timed[kind]().map((t) => ({ ...t, kind })));
  }
  all.sort((a, b) => b.seconds - a.seconds);
  for (const t of all.slice(0, count)) console.log(`${t.seconds.toFixed(1).padStart(7)} s  ${t.kind.padEnd(8)} ${t.name}`);
} else {
  load(args[0], args[1]);
  const kinds = { ctest, tap, vitest, tsc, build };
  if (!kinds[kind]) {
    console.error(`test-failures: no kind ${kind}`);
    process.exit(2);
  }
  const found = kinds[kind]();
  for (const l of found.slice(0, shown)) console.log(l);
  if (found.length > shown) console.log(`... and ${found.length - shown} more`);
}
