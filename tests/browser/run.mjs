// Runs the page tests as `node --test` does (every *.test.mjs here, or the files named, the same
// reporters and destinations), but with the files that take longest first: `node --test` takes
// them in name order, which left the longest (walk.test.mjs) to run alone at the end on two
// workers, about 40 s of a run's wall time.
//
//   node run.mjs [--test-concurrency=N] [--test-reporter=R --test-reporter-destination=D]... [file...]
import { createWriteStream, readdirSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { run } from 'node:test';
import * as reporters from 'node:test/reporters';

// The files that wait longest on real time or work longest: a recorded meeting's minute, every page
// at four sizes. The rest follow in name order.
const longest = ['walk.test.mjs', 'every_page.test.mjs', 'meeting_recording.test.mjs', 'keyboard.test.mjs',
  'onboarding.test.mjs', 'advanced.test.mjs', 'start_screens_sizes.test.mjs', 'start_screens.test.mjs', 'meetings.test.mjs'];

let concurrency = Math.max(availableParallelism() - 1, 1);
const names = [];
const destinations = [];
const files = [];
for (const arg of process.argv.slice(2)) {
  const [flag, value] = arg.split(/=(.*)/s);
  if (flag === '--test-concurrency') concurrency = Number(value);
  else if (flag === '--test-reporter') names.push(value);
  else if (flag === '--test-reporter-destination') destinations.push(value);
  else if (arg.startsWith('--')) throw new Error(`run.mjs: unknown option ${arg}`);
  else files.push(arg);
}
if (names.length === 0) names.push('spec');
if (destinations.length === 0 && names.length === 1) destinations.push('stdout');
if (destinations.length !== names.length) throw new Error('run.mjs: each --test-reporter needs its --test-reporter-destination');

const here = import.meta.dirname;
if (files.length === 0) {
  const all = readdirSync(here).filter((f) => f.endsWith('.test.mjs')).sort();
  files.push(...longest.filter((f) => all.includes(f)), ...all.filter((f) => !longest.includes(f)));
}

const stream = run({ files: files.map((f) => (f.startsWith('/') ? f : `${process.cwd()}/${f}`)), concurrency });
stream.on('test:fail', () => (process.exitCode = 1));
names.forEach((name, i) => {
  // The readable reporter is a class, the others are generators.
  const reporter = name === 'spec' ? new reporters.spec() : reporters[name];
  if (!reporter) throw new Error(`run.mjs: no reporter ${name}`);
  const to = destinations[i];
  const out = to === 'stdout' ? process.stdout : to === 'stderr' ? process.stderr : createWriteStream(to);
  stream.compose(reporter).pipe(out);
});
