// The first-run guide against the real back end: a fresh data folder, the steps and where they
// are kept, the account through a sign-up with a mailed code (a back end served here), the model
// downloads from a loopback hub, a dictation in the try step, the style step from the checklist
// and the last step's settings.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { hasChromium, invoke, prepareHome, startKvisla, until } from './lib/kvisla.mjs';
import { dictate, silentWav, toneWav } from './lib/dictation.mjs';
import { signupBackend } from './lib/signup_backend.mjs';
import { pinnedOnboardingModels, startHub } from './lib/hub.mjs';
import { settled } from './lib/pages.mjs';

// Nothing in these tests may reach the real model hub.
const NO_HUB = 'http://127.0.0.1:9';

const storedStep = (page) => page.evaluate(() => localStorage.getItem('kvisla.oppsettSteg'));
const stepShown = (page, step) => page.waitForSelector(`[data-screen="flow"][data-step="${step}"]`);
const callsOf = async (k, command) => (await k.calls()).filter((c) => c.command === command);
const settingsFile = (k) => JSON.parse(readFileSync(join(k.dataDir, 'settings_store.json'), 'utf8')).settings;

// A fresh page load at a route: a change of the hash alone would not load the page again.
async function openAt(k, route) {
  await k.page.goto(`${k.origin}/?window=main${route}`);
  await k.page.reload();
}

function skipWithoutChromium(t) {
  if (hasChromium()) return false;
  t.skip('no Chromium');
  return true;
}

test('a fresh start opens at the welcome step in bokmål, keeps each step, and resumes the account step', { timeout: 120_000 }, async (t) => {
  if (skipWithoutChromium(t)) return;
  const k = await startKvisla({ t, onboarded: false, env: { KVISL_TEST_DESKTOP: '1', HF_ENDPOINT: NO_HUB } });
  try {
    const page = k.page;
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await stepShown(page, 'velkommen');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'nb');
    await page.getByRole('heading', { name: 'Velkommen til Kvisla' }).waitFor();
    assert.equal(await page.locator('.ob-progress').textContent(), 'Steg 1 av 6Velkommen');
    assert.equal(await storedStep(page), 'velkommen');
    // The demonstration reaches its written sentence with the dropped words struck through.
    await page.waitForSelector('.ob-demo[data-phase="inserted"][data-fade="false"] .ob-dropped');
    await until(t, 'the whole written sentence', async () =>
      (await page.locator('.ob-demo-out').textContent()) === 'Kan vi flytte møtet til torsdag klokka ti?');
    assert.deepEqual(await page.locator('.ob-dropped').allTextContents(), ['ehm,', 'altså']);
    // Under reduced motion the final frame stays, which is also the picture to look at.
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.reload();
    await stepShown(page, 'velkommen');
    await page.waitForSelector('.ob-demo[data-phase="inserted"][data-fade="false"]');
    await page.mouse.move(0, 0);
    await settled(page);
    await k.screenshot('onboarding-velkommen');
    await page.emulateMedia({ reducedMotion: 'no-preference' });

    await page.getByRole('button', { name: 'Kom i gang' }).click();
    await stepShown(page, 'tilgang');
    assert.equal(await storedStep(page), 'tilgang');
    await page.getByRole('button', { name: 'Neste' }).click();

    await stepShown(page, 'konto');
    assert.equal(await storedStep(page), 'konto');
    await page.getByRole('heading', { name: 'Lag en konto' }).waitFor();
    await page.getByLabel('E-post').fill('kari@example.no');
    await page.getByLabel('Nytt passord').fill('Fjellvann7kmXy');
    await page.getByText('Sterkt passord').waitFor();
    await page.mouse.move(0, 0);
    await settled(page);
    await k.screenshot('onboarding-konto');

    // A reload continues at the account step.
    await page.reload();
    await stepShown(page, 'konto');
    assert.equal(await storedStep(page), 'konto');

    // Later moves on without an account.
    await page.getByRole('button', { name: 'Senere' }).click();
    await stepShown(page, 'modeller');
    assert.equal(await storedStep(page), 'modeller');
    assert.ok((await callsOf(k, 'initialize_shortcuts')).length >= 1, 'the shortcuts start once the access step is behind');
    assert.deepEqual(errors, []);
  } finally {
    await k.stop();
  }
});

test('signed in through a mailed code, the first name reaches the account and the channel question joins the steps', { timeout: 120_000 }, async (t) => {
  if (skipWithoutChromium(t)) return;
  const backend = await signupBackend({ code: '482913', kanalVis: true });
  const k = await startKvisla({ t, onboarded: false, env: { KVISL_TEST_DESKTOP: '1', HF_ENDPOINT: NO_HUB, KVISL_TEST_BACKEND: backend.origin } });
  try {
    const page = k.page;
    await openAt(k, '#/onboarding/konto/1');
    await stepShown(page, 'konto');

    await page.getByLabel('E-post').fill('kari@example.no');
    await page.getByLabel('Nytt passord').fill('Fjellvann7kmXy');
    await page.getByRole('button', { name: 'Lag konto' }).click();
    await page.getByRole('heading', { name: 'Bekreft e-postadressen' }).waitFor();
    await page.getByText('Vi har sendt en kode til kari@example.no.').waitFor();
    await page.getByLabel('Kode fra e-posten').fill('482 913');
    await page.getByRole('button', { name: 'Bekreft' }).click();

    await page.getByRole('heading', { name: 'Du er logget inn' }).waitFor();
    await page.getByText('Logget inn som kari@example.no').waitFor();
    const verify = backend.seen.find((r) => r.path === '/auth/v1/verify');
    assert.deepEqual(verify?.body, { type: 'signup', email: 'kari@example.no', token: '482913' });

    // The channel question joins the steps, counted as the account step.
    await until(t, 'the channel question asked', async () => (await callsOf(k, 'kvisl_kanal')).length === 1);
    await page.getByLabel('Hva vil du at Kvisla skal kalle deg?').fill('  Kari   Nordmann ');
    await page.getByRole('button', { name: 'Neste' }).click();
    await stepShown(page, 'kanal');
    assert.equal(await page.locator('.ob-progress').textContent(), 'Steg 3 av 6Konto');
    assert.equal(await page.evaluate(() => localStorage.getItem('kvisla.fornavn')), 'Kari Nordmann');
    await until(t, 'the name sent to the account', async () => (await callsOf(k, 'kvisl_auth_lagre_fornavn')).length === 1);
    assert.deepEqual((await callsOf(k, 'kvisl_auth_lagre_fornavn'))[0].args, { navn: 'Kari Nordmann' });
    await until(t, 'the name stored with the account', () =>
      backend.seen.some((r) => r.method === 'PUT' && r.path === '/auth/v1/user' && r.body?.data?.fornavn === 'Kari Nordmann'));

    await page.getByRole('button', { name: 'En kollega eller venn' }).dblclick();
    await stepShown(page, 'modeller');
    await until(t, 'the answer sent', async () => (await callsOf(k, 'kvisl_kanal_svar')).length >= 1);
    assert.deepEqual((await callsOf(k, 'kvisl_kanal_svar')).map((c) => c.args), [{ svar: 'kollega' }]);
  } finally {
    await k.stop();
    backend.close();
  }
});

test('the models step downloads the tier from a hub, unlocks Next while polish fails, and selects the first model', { timeout: 180_000 }, async (t) => {
  if (skipWithoutChromium(t)) return;
  const dir = mkdtempSync(join(tmpdir(), 'kv-hub-'));
  const { pins, served } = pinnedOnboardingModels(dir);
  const hub = await startHub(['--stall-after', '1200000', ...served]);
  const k = await startKvisla({ t, onboarded: false, env: { KVISL_TEST_DESKTOP: '1', HF_ENDPOINT: hub.address, KVISL_TEST_KVISL_MODELS: pins } });
  try {
    const page = k.page;
    const tier = (await invoke(page, 'kvisl_machine_tier')).ok === 'small' ? 'small' : 'medium';
    const models = tier === 'small' ? ['nb-whisper-small-q5_0'] : ['nb-whisper-medium-verbatim-q5_0', 'nb-whisper-base-q5_0'];
    await openAt(k, '#/onboarding/modeller/1');
    await stepShown(page, 'modeller');
    const row = (id) => page.locator(`.ob-row[data-id="${id}"]`);
    for (const id of models) await page.waitForSelector(`.ob-row[data-id="${id}"][data-status="downloading"]`);
    await until(t, 'bytes under way', async () => /1 av 3 MB/.test((await row(models[0]).textContent()) ?? ''));
    assert.equal(await page.getByRole('button', { name: 'Neste' }).isDisabled(), true);
    await page.mouse.move(0, 0);
    await settled(page);
    await k.screenshot('onboarding-modeller');

    hub.go();
    for (const id of models) await page.waitForSelector(`.ob-row[data-id="${id}"][data-status="done"]`);
    // The polish download needs its server program, which this build lacks.
    await page.waitForSelector('.ob-row[data-id="finpuss"][data-status="failed"]');
    assert.equal(await page.getByRole('button', { name: 'Neste' }).isDisabled(), false);
    await until(t, 'the tier\'s first model chosen', () => settingsFile(k).selected_model === models[0]);
    await page.getByRole('heading', { name: 'Modellene er på plass' }).waitFor();
  } finally {
    await k.stop();
    hub.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('the try step shows what was said and written, the outside result, and nothing heard', { timeout: 180_000 }, async (t) => {
  if (skipWithoutChromium(t)) return;
  const dir = mkdtempSync(join(tmpdir(), 'kv-try-'));
  const k = await startKvisla({ t,
    onboarded: false,
    env: { KVISL_TEST_DESKTOP: '1', HF_ENDPOINT: NO_HUB },
    seed: (data) => writeFileSync(join(data, 'settings_store.json'), JSON.stringify({ settings: { selected_model: 'kvisl-tone-test', onboarding_completed: false } })),
  });
  try {
    const page = k.page;
    await openAt(k, '#/onboarding/prov/1');
    await stepShown(page, 'prov');
    const field = page.getByLabel('Prøvefelt');
    await until(t, 'the field has the focus', () => field.evaluate((el) => document.activeElement === el));

    // The first dictation may come while the model still loads: its answer waits for the load,
    // however long a busy machine takes over it.
    const sentence = 'hei kan vi ta møtet på fredag';
    await dictate(k, toneWav(dir, sentence));
    const result = page.getByTestId('try-result');
    await k.waitFor('the try step\'s result', () => result.isVisible());
    assert.equal(await result.locator('.ob-result-said').textContent(), sentence);
    assert.match((await result.locator('.ob-result-written').textContent()) ?? '', /^Hei,? kan vi ta møtet på fredag/i);
    assert.match((await result.locator('.ob-wait').textContent()) ?? '', /^\d+,\d s$/);
    assert.equal(await page.getByRole('button', { name: 'Neste' }).count(), 1);
    await page.mouse.move(0, 0);
    await settled(page);
    await k.screenshot('onboarding-prov');
    // The wait as the event gives it, in the Norwegian number format.
    await k.emit('main', 'transcription-complete-event', { outcome: 'typed', audio_seconds: 2, wait_seconds: 1.24, raw_text: 'hei', text: 'Hei.' });
    await until(t, 'the event\'s wait', async () => (await result.locator('.ob-wait').textContent()) === '1,2 s');

    // With the focus elsewhere the text landed outside the field.
    await page.getByRole('button', { name: 'Prøv igjen' }).click();
    await page.locator('.ob-sentence').click();
    await dictate(k, toneWav(dir, 'en gang til', 'again.wav'));
    const elsewhere = page.getByText('Teksten havnet et annet sted. Klikk i feltet og prøv igjen.');
    await k.waitFor('the step\'s answer that the text landed elsewhere', () => elsewhere.isVisible());
    assert.equal(await page.locator('[data-anchor="feil-sted"]').count(), 1);

    await field.click();
    await dictate(k, silentWav(dir, 1.5));
    const nothing = page.getByText('Kvisla hørte ingenting', { exact: false });
    await k.waitFor('the step\'s answer that nothing was heard', () => nothing.isVisible());
    assert.equal(await page.locator('[data-anchor="horte-ingenting"]').count(), 1);
  } finally {
    await k.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('the style step from the checklist stores the six kinds and the chosen mark through the style command or its settings fallback', { timeout: 120_000 }, async (t) => {
  if (skipWithoutChromium(t)) return;
  // The checklist shows from the first dictation on, with a model in use.
  const dir = mkdtempSync(join(tmpdir(), 'kv-stil-'));
  const k = await startKvisla({ t,
    env: { KVISL_TEST_DESKTOP: '1', HF_ENDPOINT: NO_HUB },
    seed: (data) =>
      writeFileSync(join(data, 'settings_store.json'), JSON.stringify({ settings: { onboarding_completed: true, selected_model: 'kvisl-tone-test' } })),
  });
  try {
    const page = k.page;
    await page.waitForSelector('.m-shell');
    await dictate(k, toneWav(dir, 'hei'));
    // The checklist comes with the dictation's end, after the model's load.
    const stil = page.locator('button.kv-step[data-step="stil"]');
    await k.waitFor('the checklist\'s style step after the first dictation', () => stil.isVisible());
    await stil.click();
    await page.waitForSelector('[data-screen="flow"][data-slik-only="true"][data-step="stil"]');
    assert.equal(await page.locator('.ob-head').count(), 0, 'no progress header in style-only mode');

    await page.getByRole('radio', { name: 'Helt uformell', exact: true }).click();
    await page.getByRole('button', { name: 'Neste' }).click();
    await page.locator('.ob-stil[data-kind="jobbchat"]').waitFor();
    await page.getByRole('radio', { name: 'Formell', exact: true }).click();
    await page.getByRole('button', { name: 'Neste' }).click();
    await page.locator('.ob-stil[data-kind="epost"]').waitFor();
    await page.getByRole('radio', { name: 'Formell', exact: true }).click();
    await until(t, 'the e-mail example retyped', async () => (await page.locator('.ob-mail-body').textContent())?.endsWith('Med vennlig hilsen'));
    await page.mouse.move(0, 0);
    await settled(page);
    await k.screenshot('onboarding-stil');
    await page.getByRole('button', { name: 'Neste' }).click();
    await page.locator('.ob-stil[data-kind="ki_og_andre"]').waitFor();
    await page.getByRole('radio', { name: 'Uformell', exact: true }).click();
    await page.getByRole('button', { name: 'Neste' }).click();

    await page.waitForSelector('.m-shell');
    // The store writes its file after the command has answered.
    await until(t, 'the choices on disk', async () => {
      const t = settingsFile(k).kvisl?.text;
      return t?.slik_skriver_du_valgt === true && t?.per_category?.annet?.style != null;
    });
    const text = settingsFile(k).kvisl.text;
    const styles = Object.fromEntries(Object.entries(text.per_category).map(([kind, row]) => [kind, row.style]));
    const tried = await callsOf(k, 'set_slik_skriver_du');
    assert.equal(tried.length, 1);
    assert.deepEqual(tried[0].args, { choices: { meldinger: 'helt_uformell', jobbchat: 'formell', epost: 'formell', ki_og_andre: 'uformell' } });
    // The style command fills six rows; its fallback, while the command is missing, also the
    // older chat row from the work chat.
    const fallback = (await callsOf(k, 'set_kvisl_settings')).some((c) => c.args?.patch?.text?.per_category);
    const { chat, ...six } = styles;
    assert.deepEqual(six, {
      meldinger: 'helt_uformell', jobbchat: 'formell', epost: 'formell',
      ki_og_terminal: 'uformell', dokument: 'uformell', annet: 'uformell',
    });
    if (fallback) assert.equal(chat, 'formell');
    assert.equal(text.slik_skriver_du_valgt, true);
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('kvisla.slikSkriverDu')).meldinger), 'helt_uformell');
  } finally {
    await k.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('Open with the switch off stores both settings, clears the step and shows the shell, also at the next start', { timeout: 120_000 }, async (t) => {
  if (skipWithoutChromium(t)) return;
  const home = prepareHome();
  const env = { KVISL_TEST_DESKTOP: '1', HF_ENDPOINT: NO_HUB };
  let k = await startKvisla({ t, home, onboarded: false, env });
  try {
    let page = k.page;
    await openAt(k, '#/onboarding/ferdig/1');
    await stepShown(page, 'ferdig');
    assert.equal(await storedStep(page), 'ferdig');
    assert.deepEqual(await page.locator('.ob-legend li > span:last-child').allTextContents(), ['Lytter', 'Uten å holde', 'Skriver', 'Satt inn']);
    const atLogin = page.getByRole('switch', { name: 'Start Kvisla når du logger på' });
    assert.equal(await atLogin.isChecked(), true);
    await page.mouse.move(0, 0);
    await settled(page);
    await k.screenshot('onboarding-ferdig');
    await atLogin.uncheck();
    await page.getByRole('button', { name: 'Åpne Kvisla' }).click();
    await page.waitForSelector('.m-shell');
    // The settings store writes its file a moment after the change.
    const settings = await until(t, 'the finished onboarding saved', () => {
      const stored = settingsFile(k);
      return stored.onboarding_completed === true && stored;
    });
    assert.equal(settings.autostart_enabled, false);
    assert.equal(settings.onboarding_completed, true);
    assert.equal(await storedStep(page), null);
    assert.equal((await callsOf(k, 'complete_onboarding')).length, 1);

    // The next start goes straight to the shell.
    await k.stop();
    k = await startKvisla({ t, home, onboarded: false, env });
    page = k.page;
    await page.waitForSelector('.m-shell');
    assert.equal(await page.locator('[data-screen="flow"]').count(), 0);
  } finally {
    await k.stop();
    rmSync(home, { recursive: true, force: true });
  }
});
