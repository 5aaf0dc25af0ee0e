// The browser sign-in through the real back end: a page call of kvisl_auth_start, the authorize
// address from the recording opener opened in a second tab, the back-end fake's provider page
// (node:http, which trades the code only for the verifier of the challenge it saw), its
// "Fortsett" back to the loopback callback, the answer page in the interface language, the
// account change reaching the page, and the provider's cancel.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { hasChromium, invoke, startKvisla, until } from './lib/kvisla.mjs';
import { startBackendFake } from './lib/backend_fake.mjs';

const seedLanguage = (language) => (dataDir) =>
  writeFileSync(join(dataDir, 'settings_store.json'),
    JSON.stringify({ settings: { onboarding_completed: true, app_language: language } }));

// What the recording opener was asked to open, in order.
async function opened(k) {
  const r = await fetch(`${k.origin}/test/opened`, { headers: { 'X-Kvisla-Secret': k.secret } });
  return r.json();
}

// Records the account changes that reach the main window's page.
async function watchAccount(page) {
  await page.evaluate(async () => {
    window.__kontoEndret = [];
    const source = new EventSource('/__kvisla/events?window=main');
    source.addEventListener('kvisl-konto-endret', (e) => window.__kontoEndret.push(JSON.parse(e.data)));
    await new Promise((resolve) => source.addEventListener('open', resolve, { once: true }));
  });
}

// Starts a sign-in from the page and opens its authorize address in a new tab, as the browser would.
async function startSignIn(k, backend, provider, already = 0) {
  const starting = invoke(k.page, 'kvisl_auth_start', { provider });
  const ours = async () => (await opened(k)).filter((o) => o.url?.startsWith(`${backend.origin}/auth/v1/authorize?`));
  let answered = null;
  starting.then((a) => (answered = a));
  await k.waitFor('the authorize address opened', async () => {
    if (answered) throw new Error(`the sign-in ended before the browser opened: ${JSON.stringify(answered)}`);
    return (await ours()).length === already + 1;
  });
  const url = (await ours())[already].url;
  const tab = await k.context.newPage();
  await tab.goto(url);
  return { starting, url, tab };
}

test('a Google sign-in through the browser signs in, answers the tab in bokmål and tells the page', { timeout: 120_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const backend = await startBackendFake({ givenName: 'Kari', email: 'kari@example.no' });
  const k = await startKvisla({ t, env: { KVISL_TEST_DESKTOP: '1', KVISL_TEST_BACKEND: backend.origin }, seed: seedLanguage('nb') });
  try {
    await k.page.waitForSelector('.m-account');
    await watchAccount(k.page);
    const { starting, url, tab } = await startSignIn(k, backend, 'google');
    // The address the pages can copy is exactly what was opened.
    assert.equal((await invoke(k.page, 'kvisl_auth_lenke')).ok, url);
    const q = new URL(url).searchParams;
    assert.equal(q.get('provider'), 'google');
    assert.equal(q.get('code_challenge_method'), 's256');
    assert.equal(q.get('prompt'), 'select_account');
    assert.match(q.get('redirect_to'), /^http:\/\/127\.0\.0\.1:4871[123]\/callback\/[A-Za-z0-9_-]{32}$/);

    await tab.waitForSelector('#fortsett');
    await tab.click('#fortsett');
    await tab.waitForSelector('h1');
    assert.equal(await tab.title(), 'Du er logget inn · Kvisla');
    assert.equal(await tab.getAttribute('html', 'lang'), 'nb');
    assert.equal(await tab.textContent('p'), 'Du kan lukke denne fanen og gå tilbake til Kvisla.');
    await k.screenshot('sign-in-callback', tab);

    const done = await starting;
    assert.deepEqual(done.ok, { signed_in: true, email: 'kari@example.no', provider: 'google' }, JSON.stringify(done));
    await until(t, 'kvisl-konto-endret on the page', () => k.page.evaluate(() => window.__kontoEndret.length > 0));
    assert.deepEqual(await k.page.evaluate(() => window.__kontoEndret.at(-1)), done.ok);
    assert.equal((await invoke(k.page, 'kvisl_auth_lenke')).ok, null);
    assert.equal((await invoke(k.page, 'kvisl_auth_fornavn')).ok, 'Kari');
    await k.page.waitForSelector('.m-account[data-account="in"]');

    // Only the verifier of the challenge got a session.
    const exchange = backend.seen.find((s) => s.path === '/auth/v1/token' && s.query === '?grant_type=pkce');
    assert.ok(exchange);
    assert.deepEqual(Object.keys(JSON.parse(exchange.body)), ['auth_code', 'code_verifier']);
    assert.doesNotMatch(k.output(), new RegExp(JSON.parse(exchange.body).code_verifier));
    assert.doesNotMatch(k.output(), new RegExp(JSON.parse(exchange.body).auth_code));
  } finally {
    await k.stop();
    backend.close();
  }
});

test('the provider page\'s cancel ends the sign-in with denied; English pages for English', { timeout: 120_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const backend = await startBackendFake();
  const k = await startKvisla({ t, env: { KVISL_TEST_DESKTOP: '1', KVISL_TEST_BACKEND: backend.origin }, seed: seedLanguage('en') });
  try {
    await k.page.waitForSelector('.m-account');
    const first = await startSignIn(k, backend, 'microsoft');
    assert.equal(new URL(first.url).searchParams.get('provider'), 'azure');
    await first.tab.waitForSelector('#avbryt');
    await first.tab.click('#avbryt');
    await first.tab.waitForSelector('h1');
    assert.equal(await first.tab.title(), 'Sign-in was cancelled · Kvisla');
    assert.equal(await first.tab.getAttribute('html', 'lang'), 'en');
    const refused = await first.starting;
    assert.equal(refused.err, 'denied', JSON.stringify(refused));
    assert.match(k.output(), /konto: sign-in refused \(access_denied\)/);
    assert.doesNotMatch(k.output(), /The user said no/);

    const second = await startSignIn(k, backend, 'google', 1);
    await second.tab.click('#fortsett');
    await second.tab.waitForSelector('h1');
    assert.equal(await second.tab.title(), "You're signed in · Kvisla");
    assert.equal((await second.starting).ok?.provider, 'google');
  } finally {
    await k.stop();
    backend.close();
  }
});
