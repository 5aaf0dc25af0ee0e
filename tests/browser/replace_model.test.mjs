// Replacing a retired model through the model picker, against the real back end and a loopback
// model hub: the picks follow the embedded catalogue and the back end's model list, the full table
// filters, and a downloaded pick is used while the retired model goes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { tmpdir } from 'node:os';
import { buildDir, hasChromium, root, startKvisla, until } from './lib/kvisla.mjs';
import { startHub } from './lib/hub.mjs';

const consentKey = 'Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone';
const catalog = JSON.parse(readFileSync(join(root, 'src', '1_ground', 'catalog', 'catalog.json'), 'utf8'));
const RETIRED = 'moonshine-base';
const settingsFile = (k) => JSON.parse(readFileSync(join(k.dataDir, 'settings_store.json'), 'utf8')).settings;

function skipWithoutChromium(t) {
  if (hasChromium()) return false;
  t.skip('no Chromium');
  return true;
}

// Settings with the retired model in use, its files on disk, and microphone access granted.
function seed(spoken) {
  return (dataDir) => {
    writeFileSync(join(dataDir, 'settings_store.json'), JSON.stringify({ settings: { onboarding_completed: true, selected_model: RETIRED, spoken_languages: spoken } }));
    mkdirSync(join(dataDir, 'models', RETIRED), { recursive: true });
    writeFileSync(join(dataDir, 'models', RETIRED, 'model.bin'), 'old');
    const hive = join(dirname(dataDir), 'kvisla-registry');
    mkdirSync(hive, { recursive: true });
    writeFileSync(join(hive, 'current_user.json'), JSON.stringify({ [consentKey]: { Value: { type: 'REG_SZ', data: 'Allow' } } }));
  };
}

// The hub serves a copy of the bundled tone-test model as the catalogue file of each given model;
// the back end reads a copy of the catalogue that pins that file's size and digest.
async function startPinnedHub(dir, ids) {
  const model = readFileSync(join(buildDir, 'bin', 'resources', 'models', 'kvisl-tone-test.gguf'));
  const bytes = Buffer.concat([model, Buffer.alloc(Math.max(0, 3_000_000 - model.length))]);
  const file = join(dir, 'model.gguf');
  writeFileSync(file, bytes);
  const pinned = structuredClone(catalog);
  const served = ids.map((id) => {
    const m = pinned.models.find((x) => x.id === id);
    Object.assign(m.files[m.quant], { size: bytes.length, sha256: createHash('sha256').update(bytes).digest('hex') });
    return `${m.repository}@${m.revision}/${m.files[m.quant].filename}=${file}`;
  });
  const catalogFile = join(dir, 'catalog.json');
  writeFileSync(catalogFile, JSON.stringify(pinned));
  return { ...(await startHub(['--stall-after', '1200000', ...served])), catalogFile };
}

async function openPicker(k) {
  await k.page.goto(`${k.origin}/?window=main`);
  await k.page.waitForSelector('[data-screen="migration"] .kv-migration-rows');
  await k.page.getByRole('button', { name: 'Velg en annen modell' }).first().click();
  await k.page.waitForSelector('[data-screen="replaceModel"] .pk-cards');
}

const cardIds = (page) => page.$$eval('.pk-card', (cards) => cards.map((c) => c.getAttribute('data-model')));
// Until the view transitions and the rows' entries are over (the endless pulses aside).
const quiet = (page) =>
  page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity));

test('a pick downloaded from the hub replaces the retired model', { timeout: 180_000 }, async (t) => {
  if (skipWithoutChromium(t)) return;
  const dir = mkdtempSync(join(tmpdir(), 'kv-replace-'));
  const hub = await startPinnedHub(dir, ['cohere-transcribe-03-2026']);
  const k = await startKvisla({ t, seed: seed(['en']), env: { KVISL_TEST_DESKTOP: '1', HF_ENDPOINT: hub.address, KVISL_TEST_CATALOG: hub.catalogFile } });
  try {
    const page = k.page;
    await openPicker(k);
    assert.deepEqual(await cardIds(page), ['cohere-transcribe-03-2026', 'parakeet-unified-en-0.6b', 'canary-qwen-2.5b']);
    await page.locator('.pk-large').getByText('Anbefalt').waitFor();

    // The full table: two words must both match; Escape clears, then returns to the cards.
    await page.getByRole('button', { name: /^Vis alle modellene/ }).click();
    const search = page.getByRole('searchbox', { name: 'Søk i modeller' });
    await search.fill('whisper small');
    await until(t, 'one row left', async () => (await page.$$eval('.mdl-row', (r) => r.map((x) => x.getAttribute('data-model')))).join() === 'whisper-small');
    await page.locator('.mdl-row[data-model="whisper-small"]').click();
    await page.keyboard.press('Escape');
    assert.equal(await search.inputValue(), '');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.pk-card[data-model="whisper-small"]');
    await page.locator('.pk-card[data-model="whisper-small"]').getByText('Ditt valg').waitFor();

    // Back to the recommended pick: the extra card stays as a line.
    await page.locator('.pk-card[data-model="cohere-transcribe-03-2026"]').click();
    await page.waitForSelector('.pk-large[data-model="cohere-transcribe-03-2026"]');
    assert.deepEqual(await cardIds(page), ['cohere-transcribe-03-2026', 'parakeet-unified-en-0.6b', 'canary-qwen-2.5b', 'whisper-small']);
    await page.mouse.move(0, 0);
    await quiet(page);
    await k.screenshot('replace-model-extra');

    await page.locator('.pk-large .mdl-chip').first().hover();
    await page.getByRole('tooltip').waitFor();
    await quiet(page);
    await k.screenshot('replace-model-grade-tooltip');
    await page.mouse.move(0, 0);

    await page.getByRole('button', { name: /^Last ned/ }).click();
    await page.waitForSelector('.pk-large [data-download="downloading"]');
    await until(t, 'bytes under way', async () => /[1-9],[0-9] MB av/.test((await page.locator('.pk-large .pk-dl-text').textContent()) ?? ''));
    await page.getByRole('button', { name: 'Fortsett' }).waitFor();
    await quiet(page);
    await k.screenshot('replace-model-downloading');

    hub.go();
    await page.waitForSelector('.m-shell');
    await until(t, 'the pick in use', () => /cohere-transcribe-03-2026/.test(settingsFile(k).selected_model ?? ''));
    assert.equal(existsSync(join(k.dataDir, 'models', RETIRED)), false, 'the retired model is gone');
    assert.equal(await page.evaluate(() => localStorage.getItem('vimse.onboarding')), null);
  } finally {
    await k.stop();
    hub.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('six spoken languages show one overall column in the full table', { timeout: 120_000 }, async (t) => {
  if (skipWithoutChromium(t)) return;
  const k = await startKvisla({ t, seed: seed(['nb', 'en', 'de', 'sv', 'da', 'fr']), env: { KVISL_TEST_DESKTOP: '1', HF_ENDPOINT: 'http://127.0.0.1:9' } });
  try {
    const page = k.page;
    await openPicker(k);
    assert.deepEqual(await page.$$eval('.pk-large .pk-grade > span:last-child', (s) => s.map((x) => x.textContent)), ['NB', 'EN', 'DE', 'SV', 'DA', 'FR']);
    page.on('console', (m) => console.log('PAGE', m.type(), m.text()));
    page.on('pageerror', (e) => console.log('PAGEERR', e.message));
    await page.keyboard.type('w');
    await k.screenshot('debug-six');
    const search = page.getByRole('searchbox', { name: 'Søk i modeller' });
    assert.equal(await search.inputValue(), 'w');
    await search.fill('');
    assert.deepEqual(await page.$$eval('.mdl-cols .mdl-col', (c) => c.map((x) => x.textContent)), ['Alle', 'Fart', 'Størrelse']);
    await page.mouse.move(0, 0);
    await quiet(page);
    await k.screenshot('replace-model-table-six');
  } finally {
    await k.stop();
  }
});

// A command's answer replaced with an error as the bridge would carry it, while `failing` holds.
async function failCommand(page, command, err) {
  const pattern = `**/__kvisla/invoke/${command}`;
  const handler = (route) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ err }) });
  await page.route(pattern, handler);
  return () => page.unroute(pattern, handler);
}

test('settings that cannot be read say so with a retry instead of an empty screen', { timeout: 120_000 }, async (t) => {
  if (skipWithoutChromium(t)) return;
  const k = await startKvisla({ t, seed: seed(['en']), env: { KVISL_TEST_DESKTOP: '1', HF_ENDPOINT: 'http://127.0.0.1:9' } });
  try {
    const page = k.page;
    await page.goto(`${k.origin}/?window=main`);
    await page.waitForSelector('[data-screen="migration"] .kv-migration-rows');
    const restore = await failCommand(page, 'get_app_settings', 'the settings file could not be read');
    await page.getByRole('button', { name: 'Velg en annen modell' }).first().click();
    await page.getByRole('alert').getByText('Kunne ikke hente innstillingene').waitFor();
    await page.mouse.move(0, 0);
    await k.screenshot('replace-model-settings-failed');
    await restore();
    await page.getByRole('alert').getByRole('button', { name: 'Prøv igjen' }).click();
    await page.waitForSelector('[data-screen="replaceModel"] .pk-cards');
    assert.equal(await page.getByRole('alert').count(), 0);
  } finally {
    await k.stop();
  }
});

test('a downloaded pick that cannot be put in use says so, and its retry finishes the replacement', { timeout: 180_000 }, async (t) => {
  if (skipWithoutChromium(t)) return;
  const dir = mkdtempSync(join(tmpdir(), 'kv-replace-'));
  const hub = await startPinnedHub(dir, ['cohere-transcribe-03-2026']);
  const k = await startKvisla({ t, seed: seed(['en']), env: { KVISL_TEST_DESKTOP: '1', HF_ENDPOINT: hub.address, KVISL_TEST_CATALOG: hub.catalogFile } });
  try {
    const page = k.page;
    await openPicker(k);
    const restore = await failCommand(page, 'set_active_model', 'the model file is locked');
    hub.go();
    await page.getByRole('button', { name: /^Last ned/ }).click();
    await page.getByRole('alert').getByText('Fikk ikke tatt i bruk modellen.').waitFor();
    assert.equal(settingsFile(k).selected_model, RETIRED);
    await page.mouse.move(0, 0);
    await quiet(page);
    await k.screenshot('replace-model-select-failed');
    await restore();
    await page.getByRole('alert').getByRole('button', { name: 'Prøv igjen' }).click();
    await page.waitForSelector('.m-shell');
    await until(t, 'the pick in use', () => /cohere-transcribe-03-2026/.test(settingsFile(k).selected_model ?? ''));
    assert.equal(existsSync(join(k.dataDir, 'models', RETIRED)), false, 'the retired model is gone');
  } finally {
    await k.stop();
    hub.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
