// scripts/test-failures.mjs on small outputs of each kind it reads, as the tools print them.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const script = join(dirname(fileURLToPath(import.meta.url)), '..', 'test-failures.mjs');
const dir = mkdtempSync(join(tmpdir(), 'test-failures-'));
// The outputs go with the run.
after(() => rmSync(dir, { recursive: true, force: true }));
function summary(kind, text) {
  const file = join(dir, `${kind}.out`);
  writeFileSync(file, text);
  return execFileSync('node', [script, kind, file], { encoding: 'utf8' }).trimEnd().split('\n');
}

test('ctest: each failing case is named with the values it compared; a hung suite names its running case', () => {
  const log = `Test project /b
      Start  1: app_tests/Good
 1/3 Test  #1: app_tests/Good ...................   Passed    0.01 sec
      Start  2: app_tests/Mixed
 2/3 Test  #2: app_tests/Mixed ..................***Failed    0.02 sec
Running main() from gmock_main.cc
Note: Google Test filter = Mixed.*
[ RUN      ] Mixed.Passes
[       OK ] Mixed.Passes (0 ms)
[ RUN      ] Mixed.ComparesNumbers
/src/a_test.cpp:12: Failure
Expected equality of these values:
  count
    Which is: 3
  4

/src/a_test.cpp:13: Failure
Value of: later
  Actual: false
[  FAILED  ] Mixed.ComparesNumbers (1 ms)
[ RUN      ] Mixed.ThrowsAway
unknown file: Failure
C++ exception with description "boom" thrown in the test body.
[  FAILED  ] Mixed.ThrowsAway (0 ms)
[==========] 3 tests from 1 test suite ran. (1 ms total)
[  FAILED  ] 2 tests, listed below:
[  FAILED  ] Mixed.ComparesNumbers
[  FAILED  ] Mixed.ThrowsAway

      Start  3: app_tests/Hangs
 3/3 Test  #3: app_tests/Hangs ..................***Timeout 300.01 sec
[ RUN      ] Hangs.First
[       OK ] Hangs.First (1 ms)
[ RUN      ] Hangs.Waits

33% tests passed, 2 tests failed out of 3

The following tests FAILED:
	  2 - app_tests/Mixed (Failed)
	  3 - app_tests/Hangs (Timeout)
Errors while running CTest
`;
  assert.deepEqual(summary('ctest', log), [
    'app_tests/Mixed (Failed): Mixed.ComparesNumbers: /src/a_test.cpp:12: Failure Expected equality of these values: count Which is: 3 4',
    'app_tests/Mixed (Failed): Mixed.ThrowsAway: unknown file: Failure C++ exception with description "boom" thrown in the test body.',
    'app_tests/Hangs (Timeout): [ RUN      ] Hangs.Waits',
  ]);
});

test('ctest: a suite that failed with no case failing (a crash at exit) gives its first error line', () => {
  const log = ` 1/1 Test  #1: app_tests/Dies ...................***Exception: SegFault  0.01 sec
[ RUN      ] Dies.Case
[       OK ] Dies.Case (0 ms)
Segmentation fault

0% tests passed, 1 tests failed out of 1

The following tests FAILED:
	  1 - app_tests/Dies (SEGFAULT)
`;
  assert.deepEqual(summary('ctest', log), ['app_tests/Dies (SEGFAULT): Segmentation fault']);
});

test('tap: a failing test is named by its own error, and a parent failing only through its subtests is not listed', () => {
  const log = `TAP version 13
# Subtest: the page
    # Subtest: a button
    not ok 1 - a button
      ---
      duration_ms: 3
      failureType: 'testCodeFailure'
      error: 'Expected «Neste» to be enabled'
      ...
    1..1
not ok 1 - the page
  ---
  duration_ms: 4
  failureType: 'subtestsFailed'
  error: '1 subtest failed'
  ...
1..1
`;
  assert.deepEqual(summary('tap', log), ['a button: Expected «Neste» to be enabled']);
});

test('vitest, tsc and build each give their first error', () => {
  const report = {
    testResults: [
      { name: 'a.test.ts', status: 'failed', assertionResults: [
        { fullName: 'home shows the count', status: 'failed', failureMessages: ['AssertionError: expected 2 to be 3\n    at a.test.ts:5'] },
        { fullName: 'home passes', status: 'passed' },
      ] },
    ],
  };
  assert.deepEqual(summary('vitest', JSON.stringify(report)), ['home shows the count: AssertionError: expected 2 to be 3']);
  assert.deepEqual(
    summary('tsc', "src/a.ts(3,5): error TS2322: Type 'string' is not assignable.\nsrc/a.ts(9,1): error TS2304: x\nsrc/b.ts(1,1): error TS1005: ';' expected.\n"),
    ["src/a.ts(3,5): error TS2322: Type 'string' is not assignable.", "src/b.ts(1,1): error TS1005: ';' expected."],
  );
  assert.deepEqual(
    summary('build', '[1/3] Building CXX object a.o\nFAILED: src/a.o\nclang++ -c a.cpp\na.cpp:3:1: error: unknown type name\n1 error generated.\n'),
    ['src/a.o: a.cpp:3:1: error: unknown type name'],
  );
});

test('--slowest lists the slowest tests over every output, slowest first: suites, leaf tests and cases', () => {
  const files = {
    ctest: ` 1/3 Test  #1: app_tests/Quick ..................   Passed    0.50 sec
 2/3 Test  #2: app_tests/Mixed ..................***Failed   12.25 sec
 3/3 Test  #3: app_tests/Hangs ..................***Timeout 300.01 sec
`,
    tap: `TAP version 13
# Subtest: every_page.test.mjs
    # Subtest: the start page
    ok 1 - the start page
      ---
      duration_ms: 40500.2
      ...
    # Subtest: the settings page
    not ok 2 - the settings page
      ---
      duration_ms: 700
      ...
    1..2
ok 1 - every_page.test.mjs
  ---
  duration_ms: 41300
  ...
`,
    vitest: JSON.stringify({ testResults: [{ assertionResults: [{ fullName: 'home counts', duration: 2500 }] }] }),
  };
  const args = [];
  for (const [kind, text] of Object.entries(files)) {
    const file = join(dir, `slowest-${kind}.out`);
    writeFileSync(file, text);
    args.push(kind, file);
  }
  const out = execFileSync('node', [script, '--slowest', '4', ...args], { encoding: 'utf8' }).trimEnd().split('\n');
  assert.deepEqual(out.map((l) => l.trim().split(/\s+/)), [
    ['300.0', 's', 'ctest', 'suite', 'app_tests/Hangs'],
    ['40.5', 's', 'tap', 'the', 'start', 'page'],
    ['12.3', 's', 'ctest', 'suite', 'app_tests/Mixed'],
    ['2.5', 's', 'vitest', 'home', 'counts'],
  ]);
});

test("--slowest takes CTest's own log case by case: a suite's cases (once, where a case reruns itself in a child), a script's test whole, a suite cut short by its time-out as a suite", () => {
  const block = (name, output, seconds) => `1/3 Testing: ${name}
1/3 Test: ${name}
Command: "/b/x"
Output:
----------------------------------------------------------
${output}<end of output>
Test time = ${seconds} sec
----------------------------------------------------------
Test Passed.
"${name}" end time: Dec 31 15:54 UTC
`;
  const log = [
    block('e2e_tests/MeetingRecordingRun', `[==========] Running 3 tests from 1 test suite.
[ RUN      ] MeetingRecordingRun.Long
[       OK ] MeetingRecordingRun.Long (90000 ms)
[ RUN      ] MeetingRecordingRun.Short
[  FAILED  ] MeetingRecordingRun.Short (5000 ms)
[ RUN      ] MeetingRecordingRun.Quick
[==========] Running 1 test from 1 test suite.
[ RUN      ] MeetingRecordingRun.Quick
[       OK ] MeetingRecordingRun.Quick (8 ms)
[       OK ] MeetingRecordingRun.Quick (10 ms)
[  FAILED  ] MeetingRecordingRun.Short
`, '95.02'),
    block('Scripts.CheckLayers', 'check-layers: all cases passed\n', '20.50'),
    block('app_tests/Hangs', `[==========] Running 2 tests from 1 test suite.
[ RUN      ] Hangs.First
[       OK ] Hangs.First (1000 ms)
[ RUN      ] Hangs.Second
`, '600.01'),
  ].join('\n');
  const file = join(dir, 'LastTest.log');
  writeFileSync(file, log);
  const out = execFileSync('node', [script, '--slowest', '10', 'ctestlog', file], { encoding: 'utf8' }).trimEnd().split('\n');
  assert.deepEqual(out.map((l) => l.trim().split(/\s+/).slice(0, 2).concat(l.trim().split(/\s+/).slice(3).join(' '))), [
    ['600.0', 's', 'suite app_tests/Hangs (2 tests, 1 ended)'],
    ['90.0', 's', 'MeetingRecordingRun.Long'],
    ['20.5', 's', 'Scripts.CheckLayers'],
    ['5.0', 's', 'MeetingRecordingRun.Short'],
    ['1.0', 's', 'Hangs.First'],
    ['0.0', 's', 'MeetingRecordingRun.Quick'],
  ]);
});
