// The settings page against the real back end: the tabs and the hash, the talk key's reset, the
// microphone list, the pill colour reaching the pill page, the retention question and delete-all
// on a seeded history.db, the account's sign-out and first name, feedback and the version.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { hasChromium, invoke, startKvisla, until } from './lib/kvisla.mjs';
import { signInByEmailCode, startBackendFake } from './lib/backend_fake.mjs';

const owner = 'test-owner';
const feedbackToken = 'test-feedback-token-0123456789';
const baseEnv = (extra = {}) => ({ KVISL_TEST_DESKTOP: '1', KVISL_TEST_OWNER: owner, ...extra });

const sql = (dataDir, statements) => execFileSync('sqlite3', [join(dataDir, 'history.db')], { input: statements, encoding: 'utf8' });
const rowCount = (dataDir) => Number(sql(dataDir, 'SELECT COUNT(*) FROM transcription_history;').trim());

// Rows `ages` seconds old (from the real clock, which the page also reads).
function seedAged(dataDir, ages) {
  const now = Math.floor(Date.now() / 1000);
  const rows = ages.map((age, i) => {
    const at = now - age;
    return `INSERT INTO transcription_history (file_name, timestamp, saved, title, transcription_text, eier) VALUES ('kvisla-${at}-${i}.wav', ${at}, 0, 'Opptak', 'Gammel tekst ${i}', '${owner}');`;
  });
  sql(dataDir, ['BEGIN;', ...rows, 'COMMIT;'].join('\n'));
}

// What the recording opener was asked to open, in order.
async function opened(k) {
  const r = await fetch(`${k.origin}/test/opened`, { headers: { 'X-Kvisla-Secret': k.secret } });
  return r.json();
}

const storedSettings = (k) => JSON.parse(readFileSync(join(k.dataDir, 'settings_store.json'), 'utf8')).settings;
const selectedTab = (page) => page.textContent('[role=tab][aria-selected=true]');

async function openSection(k, name) {
  await k.page.evaluate((n) => {
    location.hash = '#/innstillinger/' + n;
  }, name);
  await k.page.waitForSelector('.in-panel');
}

test('the tabs follow the hash and the talk key, microphone and pill colour work', { timeout: 120_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ t, env: baseEnv() });
  try {
    await k.page.waitForSelector('.m-account');
    await openSection(k, 'om');
    await k.page.waitForSelector('[data-section=generelt]');
    assert.equal(await selectedTab(k.page), 'Generelt');
    await k.page.waitForFunction(() => /\d+\.\d+/.test(document.querySelector('[data-testid=version]')?.textContent ?? ''));

    await k.page.click('[role=tab]:has-text("Personvern")');
    await k.page.waitForSelector('[data-section=personvern]');
    assert.equal(await k.page.evaluate(() => location.hash), '#/innstillinger/personvern');
    await k.page.evaluate(() => {
      location.hash = '#/innstillinger/tull';
    });
    // An unknown section changes nothing, so there is nothing to await: a pause for a wrong tab to show.
    await k.page.waitForTimeout(100);
    assert.equal(await selectedTab(k.page), 'Personvern');

    // The talk key: a changed binding offers reset, which brings the default back.
    await k.page.click('[role=tab]:has-text("Snakk")');
    const fallback = (await invoke(k.page, 'get_app_settings')).ok.bindings.transcribe.default_binding;
    assert.ok((await invoke(k.page, 'change_binding', { id: 'transcribe', binding: 'ctrl+shift+k' })).ok);
    await k.page.reload();
    await k.page.waitForSelector('[data-testid=talk-key-caps]');
    assert.equal(await k.page.textContent('[data-testid=talk-key-caps]'), 'CtrlShiftK');
    await k.page.click('[data-testid=talk-key] button:has-text("Tilbakestill")');
    await until(t, 'the default binding stored', () => storedSettings(k).bindings?.transcribe?.current_binding === fallback);
    await k.page.waitForSelector('[data-testid=talk-key] button:has-text("Tilbakestill")', { state: 'detached' });

    // The microphone select lists the test desktop's devices after the default.
    const devices = (await invoke(k.page, 'get_available_microphones')).ok.map((d) => d.name).filter((n) => n !== 'Default');
    assert.ok(devices.length > 0, 'the test desktop offers microphones');
    await until(t, 'the microphones listed', async () =>
      (await k.page.$$eval('[data-testid=mic-select] option', (o) => o.length)) === devices.length + 1);
    const options = await k.page.$$eval('[data-testid=mic-select] option', (o) => o.map((x) => x.textContent));
    assert.deepEqual(options, ['Standard (systemets valg)', ...devices]);
    await k.page.selectOption('[data-testid=mic-select]', devices[0]);
    await until(t, 'the microphone stored', () => storedSettings(k).selected_microphone === devices[0]);

    await k.screenshot('settings-snakk');

    // The pill colour reaches the pill page.
    const pill = await k.context.newPage();
    await pill.setViewportSize({ width: 400, height: 120 });
    await pill.goto(await k.entry('/src/overlay/index.html', 'recording_overlay'));
    await pill.waitForSelector('.pill-window');
    await until(t, 'the pill page to start', async () => (await k.calls()).some((c) => c.window === 'recording_overlay' && c.command === 'kvisl_pille_tilstand'));
    await k.emit('recording_overlay', 'show-overlay', 'recording');
    await k.page.click('[role=radio]:has-text("Svart")');
    await pill.waitForFunction(() => document.querySelector('[style*="rgb(8, 8, 8)"]') !== null);
    assert.equal(await k.page.evaluate(() => localStorage.getItem('kvisla.pillGlass')), '"black"');
    await pill.close();

    // Sounds off collapses the theme and volume rows.
    await k.page.click('[aria-label="Lyder"]');
    await k.page.waitForSelector('.in-collapse.in-collapsed');
    await until(t, 'sounds stored off', () => storedSettings(k).audio_feedback === false);
  } finally {
    await k.stop();
  }
});

test('a shorter retention asks first, and delete-all guards its confirmation and empties history.db', { timeout: 120_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ t, env: baseEnv() });
  try {
    await k.page.waitForSelector('.m-account');
    seedAged(k.dataDir, [10 * 86_400, 20 * 86_400, 600]);
    await openSection(k, 'personvern');
    await k.page.reload();
    await k.page.waitForSelector('[data-testid=keep]:not([disabled])');
    await k.page.selectOption('[data-testid=keep]', 'days30');
    await until(t, '30 days stored', async () => (await invoke(k.page, 'get_kvisl_settings')).ok?.privacy?.history_retention?.replace('_', '') === 'days30');
    await k.page.waitForFunction(() => !document.querySelector('.in-ask'));
    await k.page.waitForSelector('button:has-text("Slett alt"):not([disabled])');

    await k.page.selectOption('[data-testid=keep]', 'days7');
    await k.page.waitForSelector('text=Tekster eldre enn sju dager blir slettet nå. Vil du fortsette?');
    await k.screenshot('settings-personvern');
    assert.equal((await invoke(k.page, 'get_kvisl_settings')).ok.privacy.history_retention.replace('_', ''), 'days30');
    await k.page.click('.in-ask button:has-text("Slett")');
    await until(t, '7 days stored', async () => (await invoke(k.page, 'get_kvisl_settings')).ok?.privacy?.history_retention?.replace('_', '') === 'days7');

    // Delete all: a second click right after opening does nothing; a later one empties the history.
    await k.page.waitForSelector('button:has-text("Slett alt"):not([disabled])');
    const before = rowCount(k.dataDir);
    assert.ok(before > 0);
    // Opened and confirmed inside the page, a frame or two apart, well within the guard.
    const gap = await k.page.evaluate(async () => {
      const find = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent === text);
      find('Slett alt').click();
      const opened = performance.now();
      while (!find('Ja, slett alt')) await new Promise((r) => requestAnimationFrame(r));
      find('Ja, slett alt').click();
      return performance.now() - opened;
    });
    assert.ok(gap < 400, `the confirmation came ${gap} ms after opening`);
    // The guarded click does nothing, so there is nothing to await: a pause for a wrong deletion.
    await k.page.waitForTimeout(150);
    assert.equal(rowCount(k.dataDir), before);
    assert.equal(await k.page.isVisible('text=Slette alle tekstene for godt?'), true);
    // Past the guard's time, a duration of the test's choosing.
    await k.page.waitForTimeout(400);
    await k.page.click('button:has-text("Ja, slett alt")');
    await k.page.waitForSelector('text=Alle tekstene er slettet.');
    assert.equal(rowCount(k.dataDir), 0);
  } finally {
    await k.stop();
  }
});

test('signed in: the account rows, the name saved on blur, sign-out; feedback and the other sections', { timeout: 120_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const backend = await startBackendFake({ givenName: 'Kari', email: 'kari@example.no' });
  const k = await startKvisla({ t, env: baseEnv({ KVISL_TEST_BACKEND: backend.origin, KVISL_TEST_FEEDBACK_TOKEN: feedbackToken }) });
  try {
    await k.page.waitForSelector('.m-account');
    await openSection(k, 'konto');
    await k.page.waitForSelector('text=Du er ikke logget inn');
    await k.screenshot('settings-konto-ute');
    await signInByEmailCode(k.page);
    await k.page.waitForSelector('[data-testid=identity]');
    assert.match(await k.page.textContent('[data-testid=identity]'), /kari@example\.no/);

    await k.page.fill('#in-first-name', 'Ola');
    await k.page.click('.m-page-title');
    await until(t, 'the name in the cache', () => k.page.evaluate(() => localStorage.getItem('kvisla.fornavn') === 'Ola'));
    await until(t, 'the name sent to the account', () =>
      backend.seen.some((r) => r.path === '/auth/v1/user' && r.method === 'PUT' && r.body.includes('Ola')));
    await k.page.waitForSelector('img.in-qr');
    await k.screenshot('settings-konto');

    await k.page.click('[data-testid=identity] button:has-text("Logg ut")');
    await k.page.waitForSelector('text=Vil du logge ut?');
    await k.page.click('.in-ask button:has-text("Logg ut")');
    await k.page.waitForSelector('text=Du er logget ut.');
    assert.equal((await invoke(k.page, 'kvisl_auth_status')).ok.signed_in, false);

    await openSection(k, 'koblinger');
    await k.page.waitForSelector('[data-group=ki-apper] .in-row-title');
    await k.page.waitForSelector('text=Koble til Claude og ChatGPT');
    await k.screenshot('settings-koblinger');

    await openSection(k, 'generelt');
    await k.page.click('button:has-text("Skriv til oss")');
    await k.page.fill('[aria-label="Hva vil du fortelle oss?"]', '   ');
    assert.equal(await k.page.isDisabled('button:has-text("Send")'), true);
    await k.page.fill('[aria-label="Hva vil du fortelle oss?"]', 'Fin app');
    await k.page.fill('[aria-label^="E-post, om du vil ha svar"]', 'kari@example.no');
    await k.screenshot('settings-generelt');
    await k.page.click('button:has-text("Send")');
    await k.page.waitForSelector('text=Takk! Vi har fått meldingen.');
    const sent = backend.seen.filter((r) => r.path === '/functions/v1/feedback');
    assert.equal(sent.length, 1);
    assert.ok(sent[0].body.includes('Fin app') && sent[0].body.includes('kari@example.no'), sent[0].body);
    assert.equal(sent[0].headers['x-kvisla-beta'], feedbackToken);
    // The limit's answer shows its own text, and the form keeps the message.
    await k.page.click('button:has-text("Skriv til oss")');
    await k.page.fill('[aria-label="Hva vil du fortelle oss?"]', 'Nok en grense-melding');
    await k.page.click('button:has-text("Send")');
    await k.page.waitForSelector('text=Du har sendt mange meldinger i dag. Prøv igjen i morgen.');
    assert.equal(await k.page.inputValue('[aria-label="Hva vil du fortelle oss?"]'), 'Nok en grense-melding');

    // The version from the framework; the notices file opens, and a file beside it is refused.
    await k.page.waitForFunction(() => /^\d+\.\d+\.\d+/.test(document.querySelector('[data-testid=version] .in-version')?.textContent ?? ''));
    assert.equal(await k.page.textContent('[data-testid=version] .in-version'), (await invoke(k.page, 'plugin:app|version')).ok);
    await k.page.click('[data-group=om] .in-row:has-text("Lisenser for tredjepart") button');
    await until(t, 'the notices opened', async () =>
      (await opened(k)).some((o) => o.path?.endsWith('/resources/THIRD-PARTY-NOTICES.txt')));
    const notices = (await opened(k)).find((o) => o.path?.endsWith('/resources/THIRD-PARTY-NOTICES.txt')).path;
    const beside = notices.replace(/THIRD-PARTY-NOTICES\.txt$/, 'feil.wav');
    const refused = await invoke(k.page, 'plugin:opener|open_path', { path: beside });
    assert.ok('err' in refused, JSON.stringify(refused));
    assert.equal((await opened(k)).filter((o) => o.path === beside).length, 0);
    await k.page.evaluate(() => document.querySelector('[data-group=om]')?.scrollIntoView());
    await k.screenshot('settings-om');
  } finally {
    await k.stop();
    backend.close();
  }
});

test('the talk-key capture refuses a typing key and stores Ctrl+Space', { timeout: 120_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  // Page key events drive the capture with the global-shortcut keyboard.
  const seed = (dataDir) =>
    writeFileSync(join(dataDir, 'settings_store.json'),
      JSON.stringify({ settings: { onboarding_completed: true, keyboard_implementation: 'global_shortcut' } }));
  const k = await startKvisla({ t, env: baseEnv(), seed });
  try {
    await k.page.waitForSelector('.m-account');
    await openSection(k, 'snakk');
    await k.page.waitForSelector('[data-testid=talk-key] button:has-text("Endre"):not([disabled])');

    await k.page.click('[data-testid=talk-key] button:has-text("Endre")');
    await k.page.waitForSelector('[data-testid=talk-key] button:has-text("Avbryt")');
    assert.equal(await k.page.evaluate(() => document.activeElement?.textContent), 'Avbryt');
    assert.equal(await k.page.textContent('[data-testid=talk-key-caps]'), '…');
    await k.page.keyboard.press('KeyA');
    await k.page.waitForSelector('text=Den tasten skriver tegn. Velg en kombinasjon med Ctrl, Alt eller Shift.');
    await k.page.waitForSelector('[data-testid=talk-key] button:has-text("Endre")');
    assert.equal(await k.page.evaluate(() => document.activeElement?.textContent), 'Endre');

    await k.page.click('[data-testid=talk-key] button:has-text("Endre")');
    // The capture listens once the shortcuts are suspended: hold Control until it shows.
    await until(t, 'the capture to see Control', async () => {
      await k.page.keyboard.down('Control');
      return (await k.page.textContent('[data-testid=talk-key-caps]')) === 'Ctrl';
    });
    await k.page.keyboard.down('Space');
    await until(t, 'the partial binding shown', async () => (await k.page.textContent('[data-testid=talk-key-caps]')) === 'CtrlMellomrom');
    await k.screenshot('settings-snakk-capture');
    await k.page.keyboard.up('Space');
    await k.page.keyboard.up('Control');
    await until(t, 'ctrl+space stored', () => storedSettings(k).bindings?.transcribe?.current_binding === 'ctrl+space');

    // The reset button now offers the default (the reset itself is driven in the first test: this
    // keyboard cannot register a modifier-only default).
    await k.page.waitForSelector('[data-testid=talk-key] button:has-text("Tilbakestill")');
  } finally {
    await k.stop();
  }
});
