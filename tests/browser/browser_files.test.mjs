// The tests' browsers, as the page tests start them (the pages' one and the full one), play a sound
// to its end and leave nothing in the home or the temporary folder they are given: a sound
// server's client would leave its runtime folder and a link and a cookie in the home, and the full
// browser its crash reports' database, where the run's clean-up never looks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { browserEnvironment, browserPath, chromium, chromiumArgs, pageBrowserPath, watchRun } from './lib/kvisla.mjs';

// A tenth of a second of silence, 8 kHz, 8 bits.
const wav = Buffer.concat([
  Buffer.from('RIFF'), Buffer.from([0x44, 0x03, 0, 0]), Buffer.from('WAVEfmt '),
  Buffer.from([16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1f, 0, 0, 0x40, 0x1f, 0, 0, 1, 0, 8, 0]),
  Buffer.from('data'), Buffer.from([0x20, 0x03, 0, 0]), Buffer.alloc(800, 0x80),
]).toString('base64');

for (const executablePath of new Set([pageBrowserPath, browserPath])) {
  test(`${executablePath} plays a sound to its end and writes nothing in the home or the temporary folder`, async (t) => {
    if (!existsSync(executablePath)) return t.skip(`no ${executablePath}`);
    const home = mkdtempSync(join(tmpdir(), 'kv-browser-home-'));
    const temporary = mkdtempSync(join(tmpdir(), 'kv-browser-tmp-'));
    const env = browserEnvironment({ HOME: home, TMPDIR: temporary });
    delete env.XDG_RUNTIME_DIR;
    delete env.PULSE_RUNTIME_PATH;
    delete env.PULSE_COOKIE;
    const browser = await chromium.launch({ executablePath, headless: true, args: chromiumArgs, env });
    // Its waits end with the test's time, which then says what they waited for.
    const watch = watchRun(t, null);
    try {
      const page = watch.view(await watch.untimed(await browser.newContext()).newPage(), 'sound');
      await page.setContent(`<audio src="data:audio/wav;base64,${wav}"></audio>`);
      const ended = await page.$eval('audio', (audio) => new Promise((done) => {
        audio.addEventListener('ended', () => done(true));
        audio.play().catch(() => done(false));
      }));
      assert.equal(ended, true, 'the sound played to its end');
    } finally {
      await browser.close();
      watch.release();
    }
    try {
      assert.deepEqual(readdirSync(home, { recursive: true }), [], 'what the browser left in the home');
      assert.deepEqual(readdirSync(temporary).filter((name) => name.startsWith('pulse-')), [], 'a sound client\'s runtime folder');
    } finally {
      rmSync(home, { recursive: true, force: true });
      rmSync(temporary, { recursive: true, force: true });
    }
  });
}
