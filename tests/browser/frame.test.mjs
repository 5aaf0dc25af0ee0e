// The main window's frame against the real back end: the sidebar in bokmål on the Windows-like
// platform, the debug chord that stores debug_mode and shows the advanced page's item, a back-end
// event that becomes a bokmål notification, and an account signed in with the fake back end's
// mailed code, which the account button shows; the first load reads the settings once. A
// screenshot of the frame goes to the build folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { hasChromium, invoke, startKvisla, until } from './lib/kvisla.mjs';
import { settled } from './lib/pages.mjs';
import { signInByEmailCode, startBackendFake } from './lib/backend_fake.mjs';

const navSelector = '.m-nav-item';
const pages = ['Hjem', 'Møter', 'Notater', 'Innsikt', 'Ordliste', 'Stil', 'Innstillinger'];

function storedDebugMode(dataDir) {
  try {
    return JSON.parse(readFileSync(join(dataDir, 'settings_store.json'), 'utf8')).settings?.debug_mode;
  } catch {
    return undefined;
  }
}

const labels = (page) => page.$$eval(navSelector, (items) => items.map((a) => a.textContent));

test('the frame shows in bokmål and the debug chord toggles debug mode outside text fields', { timeout: 90_000 }, async (t) => {
  if (!hasChromium()) {
    t.skip('no Chromium');
    return;
  }
  const k = await startKvisla({ t, t });
  try {
    const errors = [];
    k.page.on('pageerror', (e) => errors.push(e.message));
    await k.page.waitForSelector(navSelector);
    assert.equal(await k.page.evaluate(() => document.documentElement.dataset.platform), 'windows');
    assert.deepEqual(await labels(k.page), pages);
    assert.equal(await k.page.textContent('[aria-current="page"]'), 'Hjem');
    // The home page, which greets rather than repeating its name.
    await k.page.waitForSelector('.m-page[data-page="hjem"] .h-title');
    await k.page.waitForSelector('.m-account[data-account="out"]');
    assert.match(await k.page.textContent('.m-account'), /Logg inn/);
    assert.match(await k.page.textContent('.m-feedback'), /Gi tilbakemelding/);
    // The entrance settled before the picture.
    await settled(k.page);
    await k.screenshot('frame');
    // The start's readers of the settings (the theme, the language, the start check and the
    // settings store) share one read: up to the shell's arrival, which initialises the shortcuts.
    // The back end loads the chosen model as it starts, and the model's state changing makes the
    // store read the settings again, at a moment set by the load, early on a busy machine. So the
    // start is counted on a load of the page once the model is in.
    await until(t, 'the model loaded', async () => /Loaded engine_binding model/.test(k.output())
      && (await invoke(k.page, 'is_model_loading')).ok === false);
    const before = (await k.calls()).length;
    await k.page.reload();
    await k.page.waitForSelector('.m-page[data-page="hjem"] .h-title');
    await until(t, 'the shell initialised the shortcuts', async () =>
      (await k.calls()).slice(before).some((c) => c.command === 'initialize_shortcuts'));
    const calls = (await k.calls()).slice(before).map((c) => c.command);
    const start = calls.slice(0, calls.indexOf('initialize_shortcuts'));
    assert.equal(start.filter((c) => c === 'get_app_settings').length, 1, start.join(' '));

    // Typed in a text field, the chord is only typing.
    await k.page.evaluate(() => {
      const field = document.createElement('input');
      field.id = 'probe';
      document.body.append(field);
    });
    await k.page.focus('#probe');
    await k.page.keyboard.press('Control+Shift+Alt+KeyD');
    // Typing changes nothing, so there is nothing to await: a pause for a wrong toggle to be stored.
    await k.page.waitForTimeout(300);
    assert.notEqual(storedDebugMode(k.dataDir), true);
    assert.deepEqual(await labels(k.page), pages);

    await k.page.evaluate(() => document.activeElement.blur());
    await k.page.keyboard.press('Control+Shift+Alt+KeyD');
    await until(t, 'debug_mode on in settings_store.json', () => storedDebugMode(k.dataDir) === true);
    await k.page.waitForSelector(`${navSelector}[data-route="avansert"]`);
    assert.deepEqual(await labels(k.page), [...pages, 'Avansert']);

    await k.page.click(`${navSelector}[data-route="avansert"]`);
    await k.page.waitForSelector('.m-main[data-route="avansert"]');
    await k.page.keyboard.press('Control+Shift+Alt+KeyD');
    await until(t, 'debug_mode off in settings_store.json', () => storedDebugMode(k.dataDir) === false);
    await k.page.waitForSelector(`${navSelector}[data-route="avansert"]`, { state: 'detached' });
    await k.page.waitForSelector('.m-main[data-route="hjem"]');
    assert.deepEqual(errors, []);
  } finally {
    await k.stop();
  }
});

test('a paste-error event shows its notification in bokmål; a signed-in account reaches the sidebar', { timeout: 90_000 }, async (t) => {
  if (!hasChromium()) {
    t.skip('no Chromium');
    return;
  }
  const backend = await startBackendFake({ email: 'kari@example.no' });
  const k = await startKvisla({ t, env: { KVISL_TEST_BACKEND: backend.origin } });
  try {
    await k.page.waitForSelector(navSelector);
    await k.emit('main', 'paste-error', 'no focused window');
    const toast = await k.page.waitForSelector('[data-sonner-toast]');
    // The list's own hot key takes the focus into it from where it was, and the focus goes back
    // there as it leaves. This comes first, while the notification is surely up: its time runs out
    // unless the list is open.
    await k.page.focus(`${navSelector}[data-route="hjem"]`);
    await k.page.keyboard.press('Alt+KeyT');
    await k.page.waitForFunction(() => document.activeElement?.matches('[data-sonner-toaster]'));
    await k.page.keyboard.press('Shift+Tab');
    await k.page.waitForFunction(() => document.activeElement?.getAttribute('data-route') === 'hjem');
    await k.page.evaluate(() => document.activeElement?.blur());
    const text = await toast.textContent();
    assert.match(text, /Kunne ikke lime inn teksten/);
    assert.match(text, /Se hjelp/);
    assert.equal(await k.page.getAttribute('section[aria-label]', 'aria-label').then((l) => l.startsWith('Varsler')), true);
    // The picture once the notification has come in whole, not half-way through its fade.
    await k.page.waitForFunction(() => {
      const shown = document.querySelector('[data-sonner-toast]');
      return shown !== null && getComputedStyle(shown).opacity === '1';
    });
    await k.screenshot('frame-notification');

    await signInByEmailCode(k.page, 'kari@example.no');
    await k.page.reload();
    await k.page.waitForSelector('.m-account[data-account="in"]');
    assert.match(await k.page.textContent('.m-account'), /kari@example\.no/);
    assert.equal(await k.page.textContent('.m-avatar'), 'K');
  } finally {
    await k.stop();
    backend.close();
  }
});

test('a test can ask the pages for the Linux variants', { timeout: 60_000 }, async (t) => {
  if (!hasChromium()) {
    t.skip('no Chromium');
    return;
  }
  const k = await startKvisla({ t, t });
  try {
    await k.page.context().addInitScript(() => {
      window.__KVISLA_PLATFORM__ = 'linux';
    });
    await k.page.reload();
    await k.page.waitForSelector(navSelector);
    assert.equal(await k.page.evaluate(() => document.documentElement.dataset.platform), 'linux');
  } finally {
    await k.stop();
  }
});
