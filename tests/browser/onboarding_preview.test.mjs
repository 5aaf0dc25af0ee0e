// The onboarding preview of the advanced page against the real back end: each screen from the
// debug select, the access screen that cannot go on, the inert key capture, live dictations on the
// practice screen through the test desktop, and a close that leaves the stored onboarding state,
// the settings and the models as they were.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { hasChromium, startKvisla, until } from './lib/kvisla.mjs';
import { talkKeys, toneWav } from './lib/dictation.mjs';
import { settled } from './lib/pages.mjs';

const NO_HUB = 'http://127.0.0.1:9';
const settingsText = (k) => readFileSync(join(k.dataDir, 'settings_store.json'), 'utf8');
const stored = (k) => JSON.parse(settingsText(k)).settings;
const modelsOnDisk = (k) => readdirSync(join(k.dataDir, 'models')).sort();
const callsOf = async (k, command) => (await k.calls()).filter((c) => c.command === command);
const screen = (page, step) => page.waitForSelector(`[data-screen="preview"] .pv-flow[data-step="${step}"]`);

// The record a user part-way through the picker left in the page's storage.
const storedRecord = JSON.stringify({ step: 'model', languages: ['nb'], script: 'zh-Hans', modelId: null, extraModelId: null, downloadId: null, welcomeBack: false, lessons: { hold: false, tap: false }, returnTo: null, atLogin: true });

// The page's own key events drive the shortcut capture under the global-shortcut implementation;
// the test desktop's keys reach the low-level hook of the default one.
const seed = (extra = {}) => (dataDir) =>
  writeFileSync(
    join(dataDir, 'settings_store.json'),
    JSON.stringify({ settings: { onboarding_completed: true, debug_mode: true, audio_feedback: false, selected_model: 'kvisl-tone-test', ...extra } }),
  );

async function openDebugSection(k) {
  const page = k.page;
  await page.evaluate((record) => localStorage.setItem('vimse.onboarding', record), storedRecord);
  await page.reload();
  await page.waitForSelector('.m-nav-item[data-route="avansert"]');
  await page.click('.m-nav-item[data-route="avansert"]');
  await page.click('[data-section-button="debug"]');
  await page.waitForSelector('.adv[data-section="debug"]');
}

async function preview(k, step) {
  await k.page.click('button[aria-label^="Forhåndsvis oppstarten:"]');
  await k.page.click(`[role="option"][data-value="${step}"]`);
  await screen(k.page, step);
}

async function shot(k, name) {
  await k.page.mouse.move(0, 0);
  await settled(k.page);
  await k.screenshot(name);
}

async function close(k) {
  await k.page.click('.pv-exit');
  await k.page.waitForSelector('[data-screen="preview"]', { state: 'detached' });
}

const desk = (k, path, body, type = 'application/json') =>
  fetch(k.origin + path, { method: 'POST', headers: { 'X-Kvisla-Secret': k.secret, 'Content-Type': type }, body }).then(async (r) => {
    if (!r.ok) throw new Error(`${path}: ${r.status} ${await r.text()}`);
  });
const keys = (k, down) => desk(k, '/test/keys', JSON.stringify({ keys: (down ? talkKeys : [...talkKeys].reverse()).map((key) => ({ key, down })) }));

test('the preview shows each screen from the debug select and changes nothing', { timeout: 180_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ t, seed: seed({ keyboard_implementation: 'global_shortcut' }), env: { KVISL_TEST_DESKTOP: '1', HF_ENDPOINT: NO_HUB } });
  try {
    const page = k.page;
    const pv = page.locator('[data-screen="preview"]');
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await openDebugSection(k);
    const settingsBefore = stored(k);
    const modelsBefore = modelsOnDisk(k);

    // Welcome: the spoken languages start from the system's, Chinese asks for its characters.
    await preview(k, 'welcome');
    assert.equal(await page.$eval('.m-shell', (el) => el.closest('[inert]') !== null), true, 'the main window under the preview is inert');
    await until(t, 'the search to get the focus', () => page.evaluate(() => document.activeElement?.classList.contains('pv-chip-input')));
    assert.equal(await page.locator('.pv-menu-button').textContent(), 'Menyer på Norsk bokmål ▾');
    await shot(k, 'preview-welcome');
    for (const chip of await page.locator('.pv-chip button').all()) await page.locator('.pv-chip button').first().click();
    await pv.getByText('Velg minst ett språk.').waitFor();
    assert.equal(await pv.getByRole('button', { name: 'Fortsett', exact: true }).isDisabled(), true);
    for (const query of ['kinesisk', 'japansk']) {
      await page.locator('.pv-chip-input').fill(query);
      await page.locator('.pv-chip-input').press('Enter');
    }
    await page.locator('.pv-chip-input').press('Escape');
    assert.deepEqual(await page.locator('.pv-chip').evaluateAll((chips) => chips.map((c) => c.dataset.language)), ['zh', 'ja']);
    assert.match(await page.locator('.pv-chinese legend').textContent(), /^Hvilke tegn vil du ha for kinesisk\?$/);
    await pv.getByText('Tradisjonell (Taiwan)').click();
    assert.equal(await pv.getByRole('radio', { name: /Taiwan/ }).isChecked(), true);
    await shot(k, 'preview-welcome-chinese');

    // Access: asking does nothing here, so only Back leaves the screen.
    await pv.getByRole('button', { name: 'Fortsett', exact: true }).click();
    await screen(page, 'permissions');
    await pv.getByRole('button', { name: 'Gi tilgang', exact: true }).click();
    await pv.getByRole('button', { name: 'Gi tilgang', exact: true }).waitFor();
    assert.equal(await pv.getByRole('button', { name: 'Fortsett', exact: true }).count(), 0);
    assert.equal((await callsOf(k, 'open_microphone_privacy_settings')).length, 0);
    await shot(k, 'preview-permissions');
    await pv.getByRole('button', { name: 'Tilbake', exact: true }).click();
    await screen(page, 'welcome');
    await close(k);

    // Opened at the access screen it cannot go on either; Back reaches welcome.
    await preview(k, 'permissions');
    assert.equal(await pv.getByRole('button', { name: 'Fortsett', exact: true }).count(), 0);
    await pv.getByRole('button', { name: 'Tilbake', exact: true }).click();
    await screen(page, 'welcome');
    await close(k);

    // Model: the picker for the languages; choosing downloads nothing and goes on.
    await preview(k, 'model');
    await page.waitForSelector('.pk-card');
    await shot(k, 'preview-model');
    await page.locator('.sf-primary button').click();
    await screen(page, 'demo');
    assert.equal((await callsOf(k, 'download_model')).length, 0);

    // Demo: the still frames with reduced motion; the shortcut capture shows keys and saves none.
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await close(k);
    await preview(k, 'demo');
    await page.waitForSelector('.pv-pill-recording .pv-bars span');
    assert.deepEqual(await page.locator('.pv-bars span').evaluateAll((bars) => bars.map((b) => b.getBoundingClientRect().height)), [5, 9, 14, 18, 12, 16, 10, 7, 4]);
    await shot(k, 'preview-demo');
    await pv.getByRole('button', { name: 'Endre', exact: true }).click();
    await pv.getByText('Trykk tastene du vil bruke …').waitFor();
    // The capture listens once the shortcuts are suspended: hold Control until it shows.
    await until(t, 'the capture to see Control', async () => {
      await page.keyboard.down('Control');
      return pv.getByText('Legg til én tast til …').isVisible();
    });
    await page.keyboard.down('KeyK');
    await page.keyboard.up('KeyK');
    await page.keyboard.up('Control');
    await pv.getByRole('button', { name: 'Endre', exact: true }).waitFor();
    assert.equal((await callsOf(k, 'change_binding')).length, 0);
    await pv.getByRole('button', { name: 'Prøv selv', exact: true }).click();
    await screen(page, 'try');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Øvingsnotat');
    await shot(k, 'preview-try');

    // Done: the panel from the tray icon; its switch stays in the preview.
    await close(k);
    await preview(k, 'done');
    await page.waitForSelector('.pv-panel');
    await pv.getByRole('switch').click();
    await shot(k, 'preview-done');
    await page.locator('.pv-panel-value').first().click();
    await screen(page, 'welcome');
    await pv.getByRole('button', { name: 'Fortsett', exact: true }).click();
    await screen(page, 'done');

    // The menus' language is the preview's own: it goes back when the preview closes.
    await pv.getByRole('button', { name: 'Tilbake', exact: true }).click();
    await close(k);
    await preview(k, 'welcome');
    await page.locator('.pv-menu-button').click();
    await until(t, 'the open menu to take the keys', () => page.evaluate(() => document.activeElement?.classList.contains('pv-menu-list')));
    await page.keyboard.press('e');
    await page.keyboard.press('Enter');
    await pv.getByText('Welcome to Kvisla').waitFor();
    assert.equal(await page.locator('.pv-exit').textContent(), 'Exit preview');
    await close(k);
    await page.getByText('Forhåndsvis oppstarten', { exact: true }).waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'nb');

    assert.equal(await page.evaluate(() => localStorage.getItem('vimse.onboarding')), storedRecord);
    assert.deepEqual(stored(k), settingsBefore);
    assert.deepEqual(modelsOnDisk(k), modelsBefore);
    assert.deepEqual(errors, []);
  } finally {
    await k.stop();
  }
});

test('the practice screen reads live dictations: nothing typed, a held and a locked take, then done', { timeout: 240_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const dir = mkdtempSync(join(tmpdir(), 'kv-preview-'));
  const k = await startKvisla({ t, seed: seed(), env: { KVISL_TEST_DESKTOP: '1', HF_ENDPOINT: NO_HUB } });
  try {
    const page = k.page;
    await openDebugSection(k);
    const settingsBefore = stored(k);
    await preview(k, 'try');
    const guide = page.locator('.pv-guide');
    const wav = toneWav(dir, 'hei og hallo');
    const audio = readFileSync(wav);
    const play = () => desk(k, '/test/microphone?wait=1', audio, 'audio/wav');
    await fetch(k.origin + '/test/hooked', { headers: { 'X-Kvisla-Secret': k.secret } });

    // The text arrives while the note lacks the focus; focusing the note clears the message.
    await page.locator('.sf-title').click();
    await keys(k, true);
    await play();
    await keys(k, false);
    await page.waitForSelector('.pv-guide[data-guide="nothingTyped"]');
    await page.locator('[data-screen="preview"]').getByText('Teksten kom ikke inn i notatet').waitFor();
    await shot(k, 'preview-try-nothing-typed');
    await page.locator('.pv-note-text').click();
    await page.waitForSelector('.pv-guide[data-guide="hold"]');

    // A held take, then a tap that locks: the finale runs and the done panel opens by itself.
    await keys(k, true);
    await page.waitForSelector('.pv-guide[data-guide="letGo"]');
    await play();
    await keys(k, false);
    await page.waitForSelector('.pv-guide[data-guide="tapNext"]');
    // The default activation locks on a double tap.
    const pause = (ms) => new Promise((r) => setTimeout(r, ms));
    for (let i = 0; i < 2; i++) {
      await keys(k, true);
      await pause(80);
      await keys(k, false);
      await pause(150);
    }
    await page.waitForSelector('.pv-guide[data-guide="tapAgain"]');
    await play();
    await keys(k, true);
    await keys(k, false);
    await screen(page, 'done');
    await page.waitForSelector('.pv-panel');

    await page.locator('[data-screen="preview"]').getByRole('button', { name: 'Kom i gang', exact: true }).click();
    await page.waitForSelector('[data-screen="preview"]', { state: 'detached' });
    assert.equal(await page.evaluate(() => localStorage.getItem('vimse.onboarding')), storedRecord);
    assert.deepEqual(stored(k), settingsBefore);
  } finally {
    await k.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
