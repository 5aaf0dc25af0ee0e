// Every wait for the program lasts as long as its test, and a test whose time ran out says what it
// waited for, what the page showed and what kvisla last printed.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import test from 'node:test';
import { startKvisla } from './lib/kvisla.mjs';

test('a wait that never ends is reported with what it waited for, the page and the program', { timeout: 120_000 }, () => {
  const run = spawnSync(process.execPath, ['--test', '--test-reporter=spec', join(import.meta.dirname, 'fixtures', 'never_ending_wait.mjs')],
    { encoding: 'utf8', env: { ...process.env, NODE_TEST_CONTEXT: undefined } });
  const said = run.stdout + run.stderr;
  assert.notEqual(run.status, 0, said);
  for (const wanted of [
    /the test ended while waiting for the program:\n {2}main: getByRole\('button', \{ name: 'Finnes ikke' \}\)\.click\(\) \(\d+ s\)\n/,
    /the test ended while waiting for the program:\n {2}a setting that is never stored \(\d+ s\)\n/,
    // The shell's page, read as the test ended, and kvisla's own lines.
    /the page main shows:\n.*Hjem/s,
    /kvisla's last lines:\n.*main window: http/s,
  ]) assert.match(said, wanted);
  // Neither waited on a fixed time of its own.
  assert.doesNotMatch(said, /Timeout \d+ms exceeded|timed out waiting/);
});

test('a wait handed a time of its own is refused', { timeout: 60_000 }, async (t) => {
  const k = await startKvisla({ t });
  try {
    assert.throws(() => k.page.waitForSelector('.m-shell', { timeout: 10_000 }), /waitForSelector\('\.m-shell', \{"timeout":10000\}\): a wait for the program ends with the test's time/);
    assert.throws(() => k.page.locator('.m-shell').waitFor({ timeout: 10_000 }), /drop its timeout/);
    await k.page.locator('.m-shell').waitFor();
  } finally {
    await k.stop();
  }
});
