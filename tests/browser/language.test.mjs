// The page's language and its command bindings against the real back end: the language stored in
// the settings decides the document's language and direction at start, and the account status
// of a sign-in with the fake back end's mailed code reaches the page through its binding.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { hasChromium, startKvisla } from './lib/kvisla.mjs';
import { signInByEmailCode, startBackendFake } from './lib/backend_fake.mjs';

const documentLanguage = (page) => page.evaluate(() => ({ lang: document.documentElement.lang, dir: document.documentElement.dir }));

// Where the sky band and the sidebar stand on the page.
const skyBand = (page) =>
  page.evaluate(() => {
    const rect = (selector) => {
      const r = document.querySelector(selector).getBoundingClientRect();
      return { left: r.left, right: r.right };
    };
    return { sky: rect('.m-sky'), sidebar: rect('.m-sidebar') };
  });

async function waitForLanguage(page, lang) {
  await page.waitForFunction((l) => document.documentElement.lang === l, lang);
  return documentLanguage(page);
}

test('app_language "ar" turns the document right-to-left, and "nb" turns it back', { timeout: 90_000 }, async (t) => {
  if (!hasChromium()) {
    t.skip('no Chromium');
    return;
  }
  const k = await startKvisla({ t,
    seed: (dataDir) => writeFileSync(join(dataDir, 'settings_store.json'), JSON.stringify({ settings: { app_language: 'ar', onboarding_completed: true } })),
  });
  try {
    assert.deepEqual(await waitForLanguage(k.page, 'ar'), { lang: 'ar', dir: 'rtl' });
    // The sidebar stands on the right; the sky band spans the rest, up to it.
    await k.page.waitForSelector('.m-shell .m-sky');
    const rtl = await skyBand(k.page);
    assert.ok(rtl.sidebar.left > 0, JSON.stringify(rtl));
    assert.equal(Math.round(rtl.sky.left), 0, JSON.stringify(rtl));
    assert.equal(Math.round(rtl.sky.right), Math.round(rtl.sidebar.left), JSON.stringify(rtl));
    await k.screenshot('language-ar');
    const stored = await k.page.evaluate(async () => {
      const response = await fetch('/__kvisla/invoke/change_app_language_setting', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Kvisla-Window': 'main' },
        body: JSON.stringify({ language: 'nb' }),
      });
      return response.json();
    });
    assert.deepEqual(stored, { ok: null });
    await k.page.reload();
    assert.deepEqual(await waitForLanguage(k.page, 'nb'), { lang: 'nb', dir: 'ltr' });
    await k.page.waitForSelector('.m-shell .m-sky');
    const ltr = await skyBand(k.page);
    assert.equal(Math.round(ltr.sky.left), Math.round(ltr.sidebar.right), JSON.stringify(ltr));
  } finally {
    await k.stop();
  }
});

test('the account status reaches the page through its binding', { timeout: 90_000 }, async (t) => {
  if (!hasChromium()) {
    t.skip('no Chromium');
    return;
  }
  const backend = await startBackendFake({ email: 'kari.nordmann@example.no' });
  const k = await startKvisla({ t, env: { KVISL_TEST_BACKEND: backend.origin } });
  try {
    await signInByEmailCode(k.page, 'kari.nordmann@example.no');
    await k.page.reload();
    await k.page.getByText('kari.nordmann@example.no').waitFor();
    const calls = await k.calls();
    assert.ok(
      calls.some((c) => c.command === 'kvisl_auth_status' && c.window === 'main'),
      JSON.stringify(calls.map((c) => c.command)),
    );
  } finally {
    await k.stop();
    backend.close();
  }
});
