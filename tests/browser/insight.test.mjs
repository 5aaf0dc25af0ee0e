// The insight page against the real back end, with the seeded 40 days: the three periods with
// the real figures, and the share dialog saving a 1200 × 630 PNG to the path the scripted save
// dialog gives and putting the picture on the clipboard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { hasChromium, invoke, startKvisla } from './lib/kvisla.mjs';
import { settled } from './lib/pages.mjs';
import { dayWords, env, fixedNow, seedRows, seedStats } from './lib/history_seed.mjs';

const nbsp = '\u00a0';
const grouped = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, nbsp);

// Width and height from a PNG's header chunk.
function pngSize(bytes) {
  const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  assert.deepEqual([...bytes.subarray(0, 8)], signature);
  assert.equal(bytes.subarray(12, 16).toString('latin1'), 'IHDR');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

test('the insight page shows the three periods and shares a picture', { timeout: 180_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const out = mkdtempSync(join(tmpdir(), 'kv-share-'));
  const savePath = join(out, 'innsikt.png');
  const k = await startKvisla({ t, env: env({ KVISL_TEST_SAVE_PATH: savePath }) });
  try {
    const errors = [];
    k.page.on('pageerror', (e) => errors.push(e.message));
    await k.page.waitForSelector('.m-nav-item');
    seedStats(k.dataDir);
    seedRows(k.dataDir, 12);
    // The learned word counts the entry where it stands in the kept texts.
    await invoke(k.page, 'kvisl_dict_add', { entry: { kind: 'ord', written: 'Prosjektmøtet', spoken: [] } });
    await k.page.clock.install({ time: fixedNow });
    await k.page.reload();
    await k.page.click('.m-nav-item[data-route="vovediz"]');
    const page = k.page;
    await page.waitForSelector('[data-testid="periods"]');

    const labels = await page.$$eval('[data-testid="periods"] button', (b) => b.map((x) => x.textContent));
    assert.deepEqual(labels, ['7 dager', '30 dager', 'Alt']);
    const sum = (n) => dayWords.slice(-n).reduce((a, b) => a + b, 0);
    const total = dayWords.reduce((a, b) => a + b, 0);
    for (const [label, expected] of [['7 dager', sum(7)], ['30 dager', sum(30)], ['Alt', total]]) {
      await page.click(`[data-testid="periods"] >> text=${label}`);
      assert.equal(await page.textContent('[data-testid="total"]'), grouped(expected), label);
    }
    await page.click('[data-testid="periods"] >> text=7 dager');
    assert.match(await page.textContent('[data-testid="where"]'), /E-post50\s%/);
    assert.match(await page.textContent('[data-testid="habits"]'), /kl\. 09–10/);
    assert.match(await page.textContent('[data-testid="voice"]'), /Kvisla har lærtProsjektmøtetbrukt 12 ganger/);
    await page.mouse.move(0, 0);
    await settled(page);
    await k.screenshot('insight-data');
    await page.locator('[data-testid="voice"]').scrollIntoViewIfNeeded();
    await k.screenshot('insight-voice');
    await page.evaluate(() => window.scrollTo(0, 0));

    // By its role and whole name: a bare text selector matches any text holding "del", and the
    // readiness badge of a slow machine ("Laster talemodellen …") comes first in the page.
    await page.getByRole('button', { name: 'Del', exact: true }).click();
    await page.waitForSelector('[data-testid="share-dialog"]');
    // The picture is drawn once its fonts have come from the program, which a slow build (a
    // sanitizer's) serves in more than half a minute: the wait lasts as long as the test.
    await k.waitFor('the share picture drawn', () => page.locator('[data-testid="share-image"]').isVisible());
    await settled(page);
    await k.screenshot('insight-share');

    await page.click('[data-testid="share-dialog"] >> text=Lagre');
    await page.waitForSelector('[data-testid="share-status"] >> text=Lagret');
    assert.ok(existsSync(savePath));
    assert.deepEqual(pngSize(readFileSync(savePath)), { width: 1200, height: 630 });

    await page.click('[data-testid="share-dialog"] >> text=Kopier bildet');
    await page.waitForSelector('[data-testid="share-status"] >> text=Kopiert');
    const copied = (await k.calls()).filter((c) => c.command === 'clipboard_write_image').at(-1);
    assert.deepEqual(pngSize(Buffer.from(copied.args.png, 'base64')), { width: 1200, height: 630 });

    assert.deepEqual(errors, []);
  } finally {
    await k.stop();
    rmSync(out, { recursive: true, force: true });
  }
});
