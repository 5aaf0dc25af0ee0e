// The notes' tally against the real back end: a bump reaches the home page by its event, and the
// page that opens afterwards reads the tally the back end holds.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { hasChromium, invoke, startKvisla } from './lib/kvisla.mjs';

test('the home page shows each bump of the tally', { timeout: 120_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla();
  try {
    const page = k.page;
    await page.waitForSelector('[data-page="hjem"]');
    assert.deepEqual(await invoke(page, 'note_tally_status'), { ok: { total: 0, last: null } });
    assert.equal(await page.locator('[data-testid="tally"]').count(), 0);

    assert.deepEqual(await invoke(page, 'note_tally_bump', { label: 'første' }), { ok: { total: 1, last: 'første' } });
    await page.waitForSelector('[data-testid="tally"] >> text=Telling: 1 (sist: første)');
    await invoke(page, 'note_tally_bump', { label: 'andre' });
    await page.waitForSelector('[data-testid="tally"] >> text=Telling: 2 (sist: andre)');

    await page.reload();
    await page.waitForSelector('[data-testid="tally"] >> text=Telling: 2 (sist: andre)');
  } finally {
    await k.stop();
  }
});
