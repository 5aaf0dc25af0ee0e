// The embedded pages as a browser sees them: both documents come from the executable's asset
// table under the pages' security policy, which blocks nothing they load; an unknown path is 404
// (the pages route by hash), and so is a chunk name the build never made; a page may emit only the
// pill's glass event.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { hasChromium, startKvisla } from './lib/kvisla.mjs';

const policy = "default-src 'self'; img-src 'self' asset: http://asset.localhost data:; " +
  "media-src 'self' asset: http://asset.localhost blob:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; " +
  "connect-src 'self' ipc: http://ipc.localhost; object-src 'none'; base-uri 'none'";

test('the documents load from the embedded table under the policy, and unknown paths are 404', { timeout: 60_000 }, async (t) => {
  if (!hasChromium()) {
    t.skip('no Chromium');
    return;
  }
  const k = await startKvisla({ t, t });
  try {
    const refused = [];
    const watch = (page) => {
      page.on('console', (m) => {
        if (/Content Security Policy|Refused to/i.test(m.text())) refused.push(m.text());
      });
      page.on('pageerror', (e) => refused.push(`page error: ${e.message}`));
    };
    watch(k.page);
    const encodings = new Map();
    k.page.on('response', (r) => encodings.set(new URL(r.url()).pathname, r.headers()['content-encoding'] ?? null));
    const main = await k.page.goto(`${k.origin}/?window=main`);
    assert.equal(main.status(), 200);
    assert.equal(main.headers()['content-security-policy'], policy);
    await k.page.waitForSelector('#root > *');
    assert.equal(await k.page.evaluate(() => document.documentElement.lang), 'nb');
    assert.equal(await k.page.title(), 'Kvisla');
    // Every script, stylesheet and font the document pulled in is a file of the table.
    const loaded = await k.page.evaluate(() => performance.getEntriesByType('resource').map((r) => new URL(r.name).pathname));
    assert.ok(loaded.some((p) => /^\/assets\/main-[\w-]+\.js$/.test(p)), loaded.join(' '));
    assert.ok(loaded.some((p) => /^\/assets\/theme-[\w-]+\.js$/.test(p)), loaded.join(' '));
    // Scripts and styles come compressed in a form the browser offered; the document (which
    // carries the injected script) and the fonts as they are.
    const script = loaded.find((p) => /^\/assets\/main-[\w-]+\.js$/.test(p));
    for (const [path, encoding] of encodings) {
      if (/^\/assets\/.*\.(js|css)$/.test(path)) assert.ok(['br', 'gzip'].includes(encoding), `${path}: ${encoding}`);
      if (/\.woff2$/.test(path) || path === '/') assert.equal(encoding, null, path);
    }
    // Each client gets what it accepts: the stored Brotli stream, gzip (Chromium offers only that
    // over plain http on most addresses), or the plain file.
    const port = new URL(k.origin).port;
    for (const [accept, sent] of [['br', 'br'], ['gzip, deflate', 'gzip'], ['br;q=0, gzip', 'gzip'], ['identity', null]]) {
      const asked = await fetch(k.origin + script, { headers: { Cookie: `kvisla-secret-${port}=${k.secret}`, 'Accept-Encoding': accept } });
      assert.equal(asked.status, 200);
      assert.equal(asked.headers.get('content-encoding'), sent, accept);
      assert.match(await asked.text(), /import|export|function/);
    }

    const pill = await k.open('/src/overlay/index.html', 'recording_overlay');
    watch(pill);
    await pill.waitForSelector('#root');
    assert.equal(await pill.title(), 'Kvisla');

    // The pages' one event of their own reaches every window; any other is refused.
    const emitted = await pill.evaluate(async () => {
      const post = (event) => fetch('/__kvisla/emit', {
        method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Kvisla-Window': 'recording_overlay' },
        body: JSON.stringify({ event, payload: 'black', target: null }),
      }).then((r) => r.status);
      return [await post('kvisla-pill-glass'), await post('paste-error')];
    });
    assert.deepEqual(emitted, [200, 403]);

    for (const path of ['/hjem', '/main.js', '/assets/theme-00000000.js', '/src/overlay/']) {
      const response = await k.page.goto(k.origin + path);
      assert.equal(response.status(), 404, path);
    }
    assert.deepEqual(refused, []);
  } finally {
    await k.stop();
  }
});
