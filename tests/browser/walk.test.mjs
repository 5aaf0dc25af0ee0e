// The first minutes as a new user walks them, by clicking, against the real back end: from an
// empty data folder through every onboarding step (the models from a loopback hub whose transfer
// stalls and drops, then a retry; a dictation in the try step; the last step read as a user reads
// it) into the shell, and a dictation from there. Each step leaves a screenshot (walk-*.png).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { hasChromium, invoke, startKvisla, until } from './lib/kvisla.mjs';
import { dictate, toneWav } from './lib/dictation.mjs';
import { pinnedOnboardingModels, startHub, startRelay } from './lib/hub.mjs';

const settingsFile = (k) => JSON.parse(readFileSync(join(k.dataDir, 'settings_store.json'), 'utf8')).settings;
const stepShown = (page, step) => page.waitForSelector(`[data-screen="flow"][data-step="${step}"]`, { timeout: 20_000 });
// Finite animations have run, so a screenshot shows the still page.
const settled = (page) =>
  page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity).map((a) => a.finished)));

async function snap(k, name) {
  await k.page.mouse.move(0, 0);
  await settled(k.page);
  await k.screenshot(`walk-${name}`);
}

// What the simulated notepad received, once it holds `wanted`.
async function notepadText(k, wanted) {
  return until(`"${wanted}" in the notepad`, async () => {
    const front = await k.desk('GET', '/test/foreground');
    return new RegExp(wanted, 'i').test(front.text) ? front.text : null;
  }, 60_000);
}

// Until the engine worker stops inheriting the page server's sockets, «Åpne Kvisla» hangs after a
// pause on the last step: the walk runs and reports, but cannot fail the suite yet.
const OPEN_HANGS = "«Åpne Kvisla» hangs after a pause on the last step while the engine worker holds the page server's sockets";

test('a new user walks every onboarding step by clicking, opens Kvisla after reading the last step, and dictates from the shell', { timeout: 300_000, todo: OPEN_HANGS }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const dir = mkdtempSync(join(tmpdir(), 'kv-walk-'));
  const { pins, served } = pinnedOnboardingModels(dir);
  const hub = await startHub(['--stall-after', '1200000', ...served]);
  const relay = await startRelay(hub.address);
  const k = await startKvisla({ onboarded: false, env: { KVISL_TEST_DESKTOP: '1', HF_ENDPOINT: relay.address, KVISL_TEST_KVISL_MODELS: pins } });
  try {
    const page = k.page;
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));

    await stepShown(page, 'velkommen');
    await page.getByRole('heading', { name: 'Velkommen til Kvisla' }).waitFor();
    await snap(k, '1-velkommen');
    await page.getByRole('button', { name: 'Kom i gang' }).click();

    await stepShown(page, 'tilgang');
    await snap(k, '2-tilgang');
    await page.getByRole('button', { name: 'Neste' }).click();

    await stepShown(page, 'konto');
    await page.getByRole('heading', { name: 'Lag en konto' }).waitFor();
    await snap(k, '3-konto');
    await page.getByRole('button', { name: 'Senere' }).click();

    // The tier's models start at once and stall part-way at the hub.
    await stepShown(page, 'modeller');
    const tier = (await invoke(page, 'kvisl_machine_tier')).ok === 'small' ? 'small' : 'medium';
    const models = tier === 'small' ? ['nb-whisper-small-q5_0'] : ['nb-whisper-medium-verbatim-q5_0', 'nb-whisper-base-q5_0'];
    const row = (id) => page.locator(`.ob-row[data-id="${id}"]`);
    for (const id of models) await until(`${id} under way`, async () => /1 av 3 MB/.test((await row(id).textContent()) ?? ''), 30_000);
    assert.equal(await page.getByRole('button', { name: 'Neste' }).isDisabled(), true);
    await snap(k, '4-modeller-stalled');
    // The connection drops: each row says its download stopped and offers a retry.
    relay.cut();
    for (const id of models) await page.waitForSelector(`.ob-row[data-id="${id}"][data-status="failed"]`, { timeout: 60_000 });
    await snap(k, '5-modeller-failed');
    hub.go();
    for (const id of models) await row(id).getByRole('button', { name: 'Prøv igjen' }).click();
    for (const id of models) await page.waitForSelector(`.ob-row[data-id="${id}"][data-status="done"]`, { timeout: 60_000 });
    await page.getByRole('heading', { name: 'Modellene er på plass' }).waitFor({ timeout: 30_000 });
    await until('the tier\'s first model chosen', () => settingsFile(k).selected_model === models[0], 30_000);
    await snap(k, '6-modeller-done');
    await page.getByRole('button', { name: 'Neste' }).click();

    // The try step: once the model has loaded, a dictation into its field.
    await stepShown(page, 'prov');
    await until('the model loaded', async () => (await invoke(page, 'get_model_load_status')).ok?.is_loaded, 60_000);
    await page.getByText('Talemodellen lastes inn …').waitFor({ state: 'detached', timeout: 30_000 });
    const sentence = 'hei kan vi ta møtet på fredag';
    await dictate(k, toneWav(dir, sentence));
    const result = page.getByTestId('try-result');
    await result.waitFor({ timeout: 60_000 });
    assert.equal(await result.locator('.ob-result-said').textContent(), sentence);
    await snap(k, '7-prov');
    await page.getByRole('button', { name: 'Neste' }).click();

    // The last step, read as a user reads it before opening the application.
    await stepShown(page, 'ferdig');
    await snap(k, '8-ferdig');
    await new Promise((r) => setTimeout(r, 12_000));
    await page.getByRole('button', { name: 'Åpne Kvisla' }).click();
    await page.waitForSelector('.m-shell [data-page="hjem"]', { timeout: 30_000 });
    assert.equal(settingsFile(k).onboarding_completed, true);
    await snap(k, '9-hjem');

    // From the shell, a dictation into another program.
    await k.desk('POST', '/test/foreground', { exe: 'notepad.exe' });
    await dictate(k, toneWav(dir, 'dette er min første tekst', 'shell.wav'));
    assert.match(await notepadText(k, 'dette er min første tekst'), /dette er min første tekst/i);
    await snap(k, '10-hjem-etter-diktat');
    assert.deepEqual(errors, []);
  } finally {
    await k.stop();
    hub.stop();
    await relay.close();
    rmSync(dir, { recursive: true, force: true });
  }
});
