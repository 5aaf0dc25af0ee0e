// The calendar through the real back end: a Microsoft connect whose browser is this test (the
// consent address from the recording opener, the callback fetched with curl), a provider fake on
// loopback for the token and the calendar view, then the home page's next meetings (a long title
// among them kept to its box at every size, there and on the meetings page), and the disconnect
// that takes them away.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { createServer } from 'node:http';
import { hasChromium, invoke, startKvisla, until } from './lib/kvisla.mjs';
import { overflowing, overlapping, sideways } from './lib/page_checks.mjs';
import { resize, sizes, smallSizes } from './lib/pages.mjs';

const b64url = (buffer) => Buffer.from(buffer).toString('base64url');
const graphTime = (ms) => new Date(ms).toISOString().slice(0, -1) + '0000';

const longTitle = 'https://intranett.eksempel.no/prosjekter/2027/kontorsystemet/leverandøravtalen-endelig-versjon-med-alle-vedlegg.pdf';
const rtlTitle = 'اجتماع الميزانية للربع الأول עם צוות המכירות';

// The Microsoft identity platform's token endpoint and Graph's calendar view at one origin.
async function providerFake(now) {
  const seen = { forms: [], reads: [] };
  const events = [
    { id: 'gone', subject: 'Over', start: now - 7_200_000, end: now - 3_600_000, people: [] },
    { id: 'styre', subject: '  Styremøte   Q1 ', start: now + 3_600_000, end: now + 7_200_000,
      people: [['Ada Berg', 'ada@example.no'], ['Bo Li', 'bo@example.no'], ['Meg', 'me@example.no']] },
    { id: 'kunde', subject: 'Kundemøte', start: now + 10_800_000, end: now + 12_600_000,
      people: [['Cecilie', 'cecilie@example.no']] },
    // A title of the user's own at its most awkward: a word with no break and right-to-left text.
    { id: 'lang', subject: `${longTitle} ${rtlTitle}`, start: now + 18_000_000, end: now + 19_800_000,
      people: Array.from({ length: 14 }, (_, i) => [`Deltaker ${i + 1}`, `d${i + 1}@example.no`]) },
  ];
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      const url = new URL(req.url, 'http://fake');
      const reply = (status, value) => {
        res.writeHead(status, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify(value));
      };
      if (req.method === 'POST' && url.pathname === '/common/oauth2/v2.0/token') {
        seen.forms.push(Object.fromEntries(new URLSearchParams(body)));
        const idToken = `${b64url('{"alg":"none"}')}.${b64url(JSON.stringify({ email: 'Me@Example.no' }))}.x`;
        return reply(200, { access_token: 'e2e-access', refresh_token: 'e2e-refresh', expires_in: 3600,
          scope: 'openid email offline_access https://graph.microsoft.com/Calendars.ReadBasic', id_token: idToken });
      }
      if (req.method === 'GET' && url.pathname === '/v1.0/me/calendarView') {
        seen.reads.push({ query: url.search, auth: req.headers.authorization, prefer: req.headers.prefer });
        if (req.headers.authorization !== 'Bearer e2e-access') return reply(401, { error: { code: 'InvalidAuthenticationToken' } });
        return reply(200, {
          value: events.map((e) => ({
            id: e.id, subject: e.subject,
            start: { dateTime: graphTime(e.start), timeZone: 'UTC' }, end: { dateTime: graphTime(e.end), timeZone: 'UTC' },
            attendees: e.people.map(([name, address]) => ({ type: 'required', emailAddress: { name, address } })),
          })),
        });
      }
      reply(404, { error: 'no route' });
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, seen, close: () => server.close() };
}

test('a Microsoft calendar connected through the browser lists its next meetings on the home page', { timeout: 120_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const fake = await providerFake(Date.now());
  const k = await startKvisla({ t, env: { KVISL_TEST_DESKTOP: '1', KVISL_TEST_KALENDER: fake.origin, TZ: 'Europe/Oslo' } });
  try {
    const page = k.page;
    await page.waitForSelector('[data-page="hjem"]');
    assert.equal(await page.locator('[data-testid="meetings"]').count(), 0, 'no calendar, no meetings');
    const before = await invoke(page, 'kvisl_kalender_status');
    assert.deepEqual(before.ok, { tilkoblet: false, leverandor: null, epost: null, tilgjengelig: ['microsoft', 'google'], utlopt: false, hentet: null });

    const connecting = invoke(page, 'kvisl_kalender_koble_til', { leverandor: 'microsoft' });
    const opened = async () => {
      const r = await fetch(`${k.origin}/test/opened`, { headers: { 'X-Kvisla-Secret': k.secret } });
      return (await r.json()).filter((o) => o.url?.startsWith(fake.origin));
    };
    await until(t, 'the consent page opened', async () => (await opened()).length === 1);
    const consent = new URL((await opened())[0].url);
    assert.equal(consent.pathname, '/common/oauth2/v2.0/authorize');
    const q = consent.searchParams;
    assert.equal(q.get('client_id'), 'kvisla-test-microsoft');
    assert.match(q.get('redirect_uri'), /^http:\/\/127\.0\.0\.1:\d+\/callback$/);
    assert.equal(q.get('code_challenge_method'), 'S256');

    // The test is the browser: it comes back with a code, and gets the Norwegian page.
    // Not a blocking call: the fake that the exchange asks runs in this process.
    const { stdout: answer } = await promisify(execFile)('curl', ['-s', '-i', `${q.get('redirect_uri')}?code=e2e-code&state=${encodeURIComponent(q.get('state'))}`]);
    assert.match(answer, /^HTTP\/1\.1 200 OK\r\nContent-Type: text\/html; charset=utf-8\r\n/);
    assert.match(answer, /<h1>Kalenderen er koblet til<\/h1>/);

    const connected = await connecting;
    assert.equal(connected.ok?.tilkoblet, true, JSON.stringify(connected));
    assert.equal(connected.ok.epost, 'me@example.no');
    assert.equal(typeof connected.ok.hentet, 'number');
    const form = fake.seen.forms[0];
    assert.equal(form.grant_type, 'authorization_code');
    assert.equal(form.code, 'e2e-code');
    assert.equal(form.redirect_uri, q.get('redirect_uri'));
    assert.equal(b64url(createHash('sha256').update(form.code_verifier).digest()), q.get('code_challenge'));
    assert.equal(fake.seen.reads[0].prefer, 'outlook.timezone="UTC"');

    // The home page lists the coming meetings with their titles and people counts.
    await page.waitForSelector('[data-testid="meetings"] .h-meeting');
    const rows = page.locator('[data-testid="meetings"] .h-meeting');
    assert.equal(await rows.count(), 3);
    assert.equal(await rows.nth(0).locator('.h-meeting-title').textContent(), 'Styremøte Q1');
    assert.equal(await rows.nth(0).locator('.h-meeting-people').textContent(), '3');
    assert.equal(await rows.nth(1).locator('.h-meeting-title').textContent(), 'Kundemøte');
    assert.equal(await rows.nth(1).locator('.h-meeting-people').textContent(), '2');
    // The back end keeps a title to its length.
    assert.ok((await rows.nth(2).locator('.h-meeting-title').textContent()).startsWith(longTitle));
    await page.mouse.move(0, 0);
    await k.screenshot('calendar-home');
    // The long title stays in its box at every size, on the home page and the meetings page.
    const faults = [];
    for (const [name, route, ready] of [['hjem', 'hjem', '[data-testid="meetings"] .h-meeting'], ['moter', 'moter', '[data-page="moter"]']]) {
      await page.click(`.m-nav-item[data-route="${route}"]`);
      await page.waitForSelector(ready);
      for (const size of [...sizes, ...smallSizes]) {
        await resize(page, size);
        await k.screenshot(`calendar-own-${name}-${size.width}`);
        for (const f of [...(await overflowing(page)), ...(await sideways(page)), ...(await overlapping(page))]) faults.push(`${name} at ${size.width}: ${f}`);
      }
    }
    assert.equal(faults.length, 0, `\n${faults.join('\n')}`);
    await page.setViewportSize(sizes[0]);

    const gone = await invoke(page, 'kvisl_kalender_koble_fra');
    assert.equal(gone.ok?.tilkoblet, false);
    await until(t, 'the meetings gone', async () => (await page.locator('[data-testid="meetings"]').count()) === 0);
    assert.deepEqual((await invoke(page, 'kvisl_kalender_kommende', { antall: 3 })).ok, []);
    assert.doesNotMatch(k.output(), /e2e-access|e2e-refresh|e2e-code/);
  } finally {
    await k.stop();
    fake.close();
  }
});
