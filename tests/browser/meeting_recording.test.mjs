// A meeting recorded from the meetings page on the test desktop's simulated microphone: the live
// card with its running time and moving levels, the mute, and the stop after which the meeting job
// writes the minutes (the fake model server stands in for the local minutes server) and the open
// view shows them without a reload. Under forced colours, in both palettes, the level meter's bars
// still show.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { buildDir, hasChromium, prepareHome, startKvisla, until } from './lib/kvisla.mjs';
import { settled } from './lib/pages.mjs';
import { markFaults, useForcedColours } from './lib/forced_colours.mjs';
import { useScheme } from './lib/page_checks.mjs';

const sentence = 'vi kjøper ny server til kontoret og leverandøren sender tilbudet';

// The minutes the fake server gives for every request of the local minutes pipeline.
const reply = {
  content: JSON.stringify({
    sammendrag: 'Kontoret får en ny server.',
    beslutninger: [{ tekst: 'Kontoret kjøper en ny server.', hvem: '', sitat: 'ny server til kontoret' }],
    oppgaver: [{ tekst: 'Leverandøren sender tilbudet.', hvem: 'leverandøren', sitat: 'sender tilbudet' }],
    poeng: [{ tekst: 'Kontoret får en ny server.', hvem: '', sitat: 'ny server til kontoret' }],
  }),
};

async function playIntoMicrophone(k, wav) {
  const response = await fetch(`${k.origin}/test/microphone`, {
    method: 'POST',
    headers: { 'X-Kvisla-Secret': k.secret, 'Content-Type': 'audio/wav' },
    body: readFileSync(wav),
  });
  assert.equal(response.status, 200, await response.text());
}

test('a meeting recorded from the page ends with its minutes in the open view', { timeout: 300_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const home = prepareHome();
  writeFileSync(join(home, 'script.json'), JSON.stringify({ record: join(home, 'record.jsonl'), default_reply: reply }));
  const k = await startKvisla({ t,
    home,
    env: {
      KVISL_TEST_DESKTOP: '1',
      KVISL_MOTE_MODELL: 'kvisl-tone-test',
      KVISL_FINPUSS_SERVER: join(buildDir, 'fakes', 'fake_model_server'),
      KVISL_FAKE_MODEL_SERVER: join(home, 'script.json'),
    },
    seed: (dataDir) => {
      // The minutes model is on disk; the fake server answers for it.
      mkdirSync(join(dataDir, 'models', 'finpuss'), { recursive: true });
      writeFileSync(join(dataDir, 'models', 'finpuss', 'gemma-4-E4B-it-Q4_K_M.gguf'), '');
    },
  });
  try {
    const page = k.page;
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.waitForSelector('.m-nav-item');
    // Canned until the folder list command is registered.
    await page.goto(new URL('/#/moter', k.origin).href);
    await page.waitForSelector('[data-testid="new-meeting"]:not([disabled])');

    const wav = join(home, 'tale.wav');
    // Minutes need a minute and a hundred words: the sentence twenty times over, about 70 s.
    const words = Array(20).fill(sentence).join(' ').split(' ');
    execFileSync(join(buildDir, 'bin', 'kvisl-tone'), ['--lead', '0.5', '--tail', '0.5', '-o', wav, ...words]);

    await page.click('[data-testid="new-meeting"]');
    await page.waitForSelector('[data-testid="live-panel"]');
    await playIntoMicrophone(k, wav);
    const time = () => page.textContent('[data-testid="live-panel"] [data-testid="live-time"]');
    const first = await time();
    await until(t, 'the timer running', async () => (await time()) !== first);
    await until(t, 'the microphone level moving', async () =>
      Number(await page.getAttribute('[data-testid="live-panel"] .mt-meter', 'data-level')) > 0);

    // Mute answers: the switch holds the state the back end keeps.
    await page.click('[data-testid="mute"]');
    await until(t, 'muted', async () => (await page.isChecked('[data-testid="mute"]')) === true);
    const calls = async () => (await k.calls()).filter((c) => c.command === 'kvisl_mote_demp');
    await until(t, 'the mute call', async () => (await calls()).length === 1);
    assert.deepEqual((await calls())[0].args, { dempet: true });
    // Muted, the meter stands still at its floor: its bars are drawn by their colour alone, which
    // forced colours drop unless the page gives them one of the system's.
    await page.mouse.move(0, 0);
    await useForcedColours(page, true);
    for (const scheme of ['light', 'dark']) {
      await useScheme(page, scheme);
      await k.screenshot(`forced-meetings-live-view${scheme === 'dark' ? '-dark' : ''}`);
      assert.deepEqual(await markFaults(page), [], scheme);
    }
    await useForcedColours(page, false);
    await useScheme(page, 'light');
    await page.click('[data-testid="mute"]');
    await until(t, 'unmuted', async () => (await page.isChecked('[data-testid="mute"]')) === false);
    await page.mouse.move(0, 0);
    await k.screenshot('meetings-live-view');

    // The live card on the hub while it records.
    await page.getByRole('button', { name: 'Tilbake til møtene' }).click();
    await page.waitForSelector('[data-testid="live-card"]');
    await page.mouse.move(0, 0);
    await k.screenshot('meetings-live');
    await page.locator('[data-testid="live-card"]').getByRole('button', { name: 'Vis møtet' }).click();
    await page.waitForSelector('[data-testid="live-panel"]');

    // Past the shortest meeting kept, then stop: the job runs and the minutes show in the open view.
    await k.held(() => until(t, '65 s recorded', async () => /^1:(0[5-9]|[1-5]\d)$/.test(await time()), 1_000));
    await page.click('[data-testid="stop"]');
    await page.waitForSelector('[data-testid="minutes"]');
    assert.equal(await page.getAttribute('[data-view-tab="summary"]', 'aria-selected'), 'true');
    assert.match(await page.textContent('[data-testid="minutes"]'), /server/);
    await page.mouse.move(0, 0);
    await settled(page);
    await k.screenshot('meetings-recorded-minutes');
    assert.deepEqual(errors, []);
  } finally {
    await k.stop();
    rmSync(home, { recursive: true, force: true });
  }
});
