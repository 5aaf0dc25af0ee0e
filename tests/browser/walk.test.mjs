// The first minutes as a new user walks them, by clicking, against the real back end: from an
// empty data folder through every onboarding step (the models from a loopback hub whose transfer
// stalls and drops, then a retry; a dictation in the try step; the last step read as a user reads
// it) into the shell, and a dictation from there; then the main window's other first roads: a
// model switched while the window is open, a note written, a meeting recorded and opened. Each
// step leaves a screenshot (walk-*.png).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildDir, hasChromium, invoke, prepareHome, startKvisla, until } from './lib/kvisla.mjs';
import { dictate, toneWav } from './lib/dictation.mjs';
import { pinnedOnboardingModels, startHub, startRelay } from './lib/hub.mjs';
import { settled } from './lib/pages.mjs';

const settingsFile = (k) => JSON.parse(readFileSync(join(k.dataDir, 'settings_store.json'), 'utf8')).settings;
const stepShown = (page, step) => page.waitForSelector(`[data-screen="flow"][data-step="${step}"]`);

async function snap(k, name) {
  await k.page.mouse.move(0, 0);
  await settled(k.page);
  await k.screenshot(`walk-${name}`);
}

// What the simulated notepad received, once it holds `wanted`: the dictation's end, however long
// the machine takes to hear it (test t's limit is the wait's).
async function notepadText(t, k, wanted) {
  return k.waitFor(`"${wanted}" in the notepad`, async () => {
    const front = await k.desk('GET', '/test/foreground');
    return new RegExp(wanted, 'i').test(front.text) ? front.text : null;
  }, 250);
}

// The chosen model loaded (`model` when given); a loaded machine takes its time over it.
const modelIn = (t, k, model) => k.waitFor(model ? `${model} loaded` : 'the model loaded', async () => {
  const s = (await invoke(k.page, 'get_model_load_status')).ok;
  return s?.is_loaded && (!model || s.current_model === model);
}, 250);

test('a new user walks every onboarding step by clicking, opens Kvisla after reading the last step, and dictates from the shell', { timeout: 300_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const dir = mkdtempSync(join(tmpdir(), 'kv-walk-'));
  const { pins, served } = pinnedOnboardingModels(dir);
  const hub = await startHub(['--stall-after', '1200000', ...served]);
  const relay = await startRelay(hub.address);
  const k = await startKvisla({ t, onboarded: false, env: { KVISL_TEST_DESKTOP: '1', HF_ENDPOINT: relay.address, KVISL_TEST_KVISL_MODELS: pins } });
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
    for (const id of models) await until(t, `${id} under way`, async () => /1 av 3 MB/.test((await row(id).textContent()) ?? ''));
    assert.equal(await page.getByRole('button', { name: 'Neste' }).isDisabled(), true);
    await snap(k, '4-modeller-stalled');
    // The connection drops: each row says its download stopped and offers a retry.
    relay.cut();
    for (const id of models) await page.waitForSelector(`.ob-row[data-id="${id}"][data-status="failed"]`);
    await snap(k, '5-modeller-failed');
    hub.go();
    for (const id of models) await row(id).getByRole('button', { name: 'Prøv igjen' }).click();
    for (const id of models) await page.waitForSelector(`.ob-row[data-id="${id}"][data-status="done"]`);
    await page.getByRole('heading', { name: 'Modellene er på plass' }).waitFor();
    await until(t, 'the tier\'s first model chosen', () => settingsFile(k).selected_model === models[0]);
    await snap(k, '6-modeller-done');
    await page.getByRole('button', { name: 'Neste' }).click();

    // The try step: once the model has loaded, a dictation into its field.
    await stepShown(page, 'prov');
    await modelIn(t, k);
    await k.waitFor('the step\'s loading text gone', async () => (await page.getByText('Talemodellen lastes inn …').count()) === 0);
    const sentence = 'hei kan vi ta møtet på fredag';
    await dictate(k, toneWav(dir, sentence));
    const result = page.getByTestId('try-result');
    await k.waitFor('the try step\'s result', () => result.isVisible());
    assert.equal(await result.locator('.ob-result-said').textContent(), sentence);
    await snap(k, '7-prov');
    await page.getByRole('button', { name: 'Neste' }).click();

    // The last step, read as a user reads it before opening the application.
    await stepShown(page, 'ferdig');
    await snap(k, '8-ferdig');
    await new Promise((r) => setTimeout(r, 12_000));
    await page.getByRole('button', { name: 'Åpne Kvisla' }).click();
    await page.waitForSelector('.m-shell [data-page="hjem"]');
    // The settings store writes its file a moment after the change, as it always does.
    await until(t, 'the finished onboarding saved', () => settingsFile(k).onboarding_completed === true);
    await snap(k, '9-hjem');

    // From the shell, a dictation into another program.
    await k.desk('POST', '/test/foreground', { exe: 'notepad.exe' });
    await dictate(k, toneWav(dir, 'dette er min første tekst', 'shell.wav'));
    assert.match(await notepadText(t, k, 'dette er min første tekst'), /dette er min første tekst/i);
    await snap(k, '10-hjem-etter-diktat');
    assert.deepEqual(errors, []);
  } finally {
    await k.stop();
    hub.stop();
    await relay.close();
    rmSync(dir, { recursive: true, force: true });
  }
});

// The main window's other first roads, by clicking in a window that stays open.
const OWN_MODEL = 'min-egen-tonemodell';
const roadSettings = { onboarding_completed: true, selected_model: 'kvisl-tone-test', audio_feedback: false, debug_mode: true };

test('a model switched on the advanced page while the window is open takes the next dictation', { timeout: 240_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const dir = mkdtempSync(join(tmpdir(), 'kv-walk-'));
  const k = await startKvisla({ t,
    env: { KVISL_TEST_DESKTOP: '1', HF_ENDPOINT: 'http://127.0.0.1:9' },
    seed: (data) => {
      writeFileSync(join(data, 'settings_store.json'), JSON.stringify({ settings: roadSettings }));
      // A model file of the user's own beside the bundled one: the same tone engine, so that the
      // switched model's words can be checked.
      mkdirSync(join(data, 'models'), { recursive: true });
      copyFileSync(join(buildDir, 'bin', 'resources', 'models', 'kvisl-tone-test.gguf'), join(data, 'models', `${OWN_MODEL}.gguf`));
    },
  });
  try {
    const page = k.page;
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.waitForSelector('.m-shell [data-page="hjem"]');
    await modelIn(t, k);
    await k.desk('POST', '/test/foreground', { exe: 'notepad.exe' });
    await dictate(k, toneWav(dir, 'den første modellen'));
    await notepadText(t, k, 'den første modellen');

    await page.click('.m-nav-item[data-route="avansert"]');
    await page.click('[data-section-button="models"]');
    const other = page.locator(`.adv[data-section="models"] .mdl-row[data-model="${OWN_MODEL}"]`);
    await other.waitFor();
    await snap(k, 'modell-1-for');
    await other.click();
    await until(t, 'the other model chosen', () => settingsFile(k).selected_model === OWN_MODEL);
    await modelIn(t, k, OWN_MODEL);
    await page.waitForSelector(`.adv[data-section="models"] .mdl-row-selected[data-model="${OWN_MODEL}"]`);
    await snap(k, 'modell-2-byttet');

    await dictate(k, toneWav(dir, 'og så den andre', 'second.wav'));
    await notepadText(t, k, 'og så den andre');
    assert.deepEqual(errors, []);
  } finally {
    await k.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a note written on the notes page is there after a reload', { timeout: 120_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ t, env: { KVISL_TEST_DESKTOP: '1', HF_ENDPOINT: 'http://127.0.0.1:9' } });
  try {
    const page = k.page;
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.waitForSelector('.m-shell');
    await page.getByRole('link', { name: 'Notater' }).click();
    await page.waitForSelector('[data-testid="notes-empty"]');
    await page.getByRole('button', { name: 'Nytt notat' }).first().click();
    const text = page.locator('[data-testid="notes-text"]');
    await text.waitFor();
    await until(t, 'the editor has the focus', () => text.evaluate((el) => document.activeElement === el));
    await page.keyboard.type('Handleliste\nmelk, brød og kaffe');
    const notes = join(k.dataDir, 'notater', 'uten-konto', 'n');
    // The note's own file only: a save's text stands first in a temporary file beside it
    // ("<id>.json.tmp-…"), which the list does not read until it is renamed over the note.
    await until(t, 'the note on disk', () => {
      try {
        return readdirSync(notes).filter((f) => f.endsWith('.json'))
          .some((f) => JSON.parse(readFileSync(join(notes, f), 'utf8')).tekst === 'Handleliste\nmelk, brød og kaffe');
      } catch {
        return false;
      }
    });
    await snap(k, 'notat-1-skrevet');
    await page.reload();
    await page.waitForSelector('[data-testid="notes-list"] button.n-row');
    assert.equal(await page.locator('[data-testid="notes-list"] .n-row-title').first().textContent(), 'Handleliste');
    assert.deepEqual(errors, []);
  } finally {
    await k.stop();
  }
});

test('a meeting recorded from the meetings page opens from its row with its minutes', { timeout: 300_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const home = prepareHome();
  const reply = { content: JSON.stringify({
    sammendrag: 'Kontoret får en ny server.',
    beslutninger: [{ tekst: 'Kontoret kjøper en ny server.', hvem: '', sitat: 'ny server til kontoret' }],
    oppgaver: [], poeng: [{ tekst: 'Kontoret får en ny server.', hvem: '', sitat: 'ny server til kontoret' }],
  }) };
  writeFileSync(join(home, 'script.json'), JSON.stringify({ record: join(home, 'record.jsonl'), default_reply: reply }));
  const k = await startKvisla({ t,
    home,
    env: {
      KVISL_TEST_DESKTOP: '1', KVISL_MOTE_MODELL: 'kvisl-tone-test',
      KVISL_FINPUSS_SERVER: join(buildDir, 'fakes', 'fake_model_server'), KVISL_FAKE_MODEL_SERVER: join(home, 'script.json'),
    },
    seed: (dataDir) => {
      writeFileSync(join(dataDir, 'settings_store.json'), JSON.stringify({ settings: roadSettings }));
      mkdirSync(join(dataDir, 'models', 'finpuss'), { recursive: true });
      writeFileSync(join(dataDir, 'models', 'finpuss', 'gemma-4-E4B-it-Q4_K_M.gguf'), '');
    },
  });
  try {
    const page = k.page;
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.waitForSelector('.m-shell');
    await page.getByRole('link', { name: 'Møter' }).click();
    await page.waitForSelector('[data-testid="new-meeting"]:not([disabled])');
    await snap(k, 'mote-1-tom');
    // The shortest meeting kept is a minute: the sentence twenty times over, about 70 s.
    const sentence = 'vi kjøper ny server til kontoret og leverandøren sender tilbudet';
    const wav = join(home, 'tale.wav');
    execFileSync(join(buildDir, 'bin', 'kvisl-tone'), ['--lead', '0.5', '--tail', '0.5', '-o', wav, ...Array(20).fill(sentence).join(' ').split(' ')]);
    await page.click('[data-testid="new-meeting"]');
    await page.waitForSelector('[data-testid="live-panel"]');
    const played = await fetch(`${k.origin}/test/microphone`, { method: 'POST', headers: { 'X-Kvisla-Secret': k.secret, 'Content-Type': 'audio/wav' }, body: readFileSync(wav) });
    assert.equal(played.status, 200, await played.text());
    const time = () => page.textContent('[data-testid="live-panel"] [data-testid="live-time"]');
    await k.held(() => until(t, '65 s recorded', async () => /^1:(0[5-9]|[1-5]\d)$/.test(await time()), 1_000));
    await snap(k, 'mote-2-opptak');
    await page.click('[data-testid="stop"]');
    await page.waitForSelector('[data-testid="minutes"]');
    await page.getByRole('button', { name: 'Tilbake til møtene' }).click();
    const row = page.locator('[data-testid="mote-row"]').first();
    await row.waitFor();
    await snap(k, 'mote-3-listen');
    await row.click();
    await page.waitForSelector('[data-page="moter"][data-view="mote"] [data-testid="minutes"]');
    assert.match(await page.textContent('[data-testid="minutes"]'), /server/);
    await snap(k, 'mote-4-apnet');
    assert.deepEqual(errors, []);
  } finally {
    await k.stop();
    rmSync(home, { recursive: true, force: true });
  }
});
