// The ping count against the real back end: the command answers the count, and the home page shows
// what the back end's event told it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { hasChromium, invoke, startKvisla, until } from './lib/kvisla.mjs';

test('a ping is counted and the home page shows it', { timeout: 120_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla();
  try {
    await k.page.waitForSelector('[data-page="hjem"]');
    assert.equal(await k.page.$('[data-testid="ping-count"]'), null);

    assert.deepEqual(await invoke(k.page, 'ping_count', { name: 'Ola' }), { ok: { count: 1, last_name: 'Ola' } });
    assert.deepEqual(await invoke(k.page, 'ping_count', { name: 'Kari' }), { ok: { count: 2, last_name: 'Kari' } });
    await until('the count on the home page', async () => {
      const shown = await k.page.$('[data-testid="ping-count"]');
      return shown && (await shown.textContent()) === '2 ping, sist fra Kari';
    });
  } finally {
    await k.stop();
  }
});
