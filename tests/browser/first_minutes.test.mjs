// A new user's first minutes against the real back end: an empty data folder, the first screens,
// the flow's "Åpne Kvisla", and then a loaded model and a page that says it is ready, without a restart.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { hasChromium, startKvisla, until } from './lib/kvisla.mjs';

// An immediate command called from the page, as its own bindings call it.
const invoke = (page, command) =>
  page.evaluate(async (c) => {
    const response = await fetch('/__kvisla/invoke/' + c, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Kvisla-Window': 'main' },
      body: '{}',
    });
    return response.json();
  }, command);

const iconOf = (page) => page.evaluate(() => document.querySelector('link[rel~="icon"]')?.getAttribute('href') ?? null);

test('an empty data folder reaches a loaded model after the onboarding flow', { timeout: 120_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ t, onboarded: false });
  try {
    const page = k.page;
    const missing = [];
    page.on('response', (r) => r.status() === 404 && missing.push(r.url()));
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));

    await page.waitForSelector('[data-screen="flow"]');
    const selected = async () => (await invoke(page, 'get_app_settings')).ok?.selected_model;
    assert.equal(await selected(), '', 'nothing is chosen before onboarding');
    assert.deepEqual(await invoke(page, 'get_model_load_status'), { ok: { is_loaded: false, current_model: null } });
    await k.screenshot('first-minutes-flow');

    // The flow's last step opens the application.
    await page.goto(`${k.origin}/?window=main#/onboarding/ferdig/1`);
    await page.reload();
    await page.waitForSelector('[data-screen="flow"][data-step="ferdig"]');
    await page.getByRole('button', { name: 'Åpne Kvisla' }).click();
    await page.waitForSelector('.m-shell [data-page="hjem"]');

    const chosen = await until(t, 'a chosen model', selected);
    await k.waitFor('the chosen model loaded', async () => (await invoke(page, 'get_model_load_status')).ok?.is_loaded, 250);
    assert.deepEqual(await invoke(page, 'get_model_load_status'), { ok: { is_loaded: true, current_model: chosen } });

    // The badge has nothing left to say, and the home page says it is ready.
    await page.waitForSelector('.kv-badge', { state: 'detached' });
    await page.getByText('Klar når du er.').waitFor();
    const caps = await page.locator('.h-empty-hint kbd').allTextContents();
    assert.ok(caps.length > 0, 'the dictation key is shown');
    assert.ok(!caps.includes('Super'), `key names as Windows names them: ${caps.join(' ')}`);
    assert.doesNotMatch(k.output(), /Not starting recording/);

    await page.mouse.move(0, 0);
    await k.screenshot('first-minutes-ready');

    // Both documents carry their icon, so no page asks for /favicon.ico.
    assert.match((await iconOf(page)) ?? '', /^data:image\/svg\+xml,/);
    const pill = await k.open('/src/overlay/index.html', 'recording_overlay');
    assert.match((await iconOf(pill)) ?? '', /^data:image\/svg\+xml,/);
    await pill.close();
    assert.deepEqual(missing, []);
    assert.deepEqual(errors, []);
  } finally {
    await k.stop();
  }
});
