// The home page against the real back end, with a history of 40 days seeded by sqlite3, the back
// end's clock and the page's clock fixed at the same Monday morning in Oslo.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { hasChromium, startKvisla, until } from './lib/kvisla.mjs';
import { settled } from './lib/pages.mjs';
import { env, fixedNow, readRow, seedRows, seedStats } from './lib/history_seed.mjs';

const nbsp = '\u00a0';

async function openHome(k) {
  await k.page.clock.install({ time: fixedNow });
  await k.page.reload();
  await k.page.waitForSelector('[data-page="hjem"] [data-testid="week-card"]');
}

const rowText = (page, n) => page.locator('[data-testid="row"]').nth(n).locator('.h-row-text').textContent();
const toast = (page, text) => page.waitForSelector(`[data-sonner-toast] >> text=${text}`);

test('the home page shows the seeded week and works on its rows', { timeout: 180_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ t, env: env() });
  try {
    const errors = [];
    k.page.on('pageerror', (e) => errors.push(e.message));
    await k.page.waitForSelector('.m-nav-item');
    seedStats(k.dataDir);
    seedRows(k.dataDir, 25);
    await openHome(k);
    const page = k.page;

    assert.equal(await page.textContent('.h-title'), 'Hei');
    assert.match(await page.textContent('.h-date'), /mandag 11\. januar/);
    assert.equal(await page.textContent('[data-testid="summary"]'), `120 ord i dag, 3${nbsp}710 siden du startet.`);
    assert.match(await page.textContent('[data-testid="week-card"] .h-card-value'), new RegExp(`^1${nbsp}120 ord$`));
    assert.equal(await page.textContent('[data-testid="streak"]'), '10 dager på rad · rekord');
    assert.equal(await page.textContent('[data-testid="saved-card"] .h-card-value'), '13 min');
    assert.match(await page.textContent('[data-testid="pace-card"]'), /130 ord\/min/);

    await page.mouse.move(0, 0);
    await settled(page);
    await k.screenshot('home-data');

    // 25 rows: 10, 20, then all, and the button goes.
    const rows = page.locator('[data-testid="row"]');
    assert.equal(await rows.count(), 10);
    await page.click('text=Vis flere');
    assert.equal(await rows.count(), 20);
    await page.click('text=Vis flere');
    assert.equal(await rows.count(), 25);
    assert.equal(await page.locator('text=Vis flere').count(), 0);

    // A correction lands in history.db and the row says so.
    const first = rows.nth(0);
    const firstId = Number(await first.getAttribute('data-row'));
    const original = await rowText(page, 0);
    await first.hover();
    await first.locator('text=Rett opp').click();
    await first.locator('textarea').fill('Tekst nummer 1 om styremøtet i morgen');
    await first.locator('text=Lagre').click();
    await toast(page, 'Rettingen er lagret.');
    await until(t, 'the stored correction', () => readRow(k.dataDir, `id = ${firstId}`)[0]?.corrected_text === 'Tekst nummer 1 om styremøtet i morgen');
    assert.equal(readRow(k.dataDir, `id = ${firstId}`)[0].correction_source, 'manuell');
    await page.waitForSelector(`[data-row="${firstId}"] [data-testid="corrected"]`);
    assert.equal(await page.textContent(`[data-row="${firstId}"] [data-testid="corrected"]`), 'Rettet');

    // Saving the application's own text clears it.
    await first.hover();
    await first.locator('text=Rett opp').click();
    await first.locator('textarea').fill(original);
    await first.locator('text=Lagre').click();
    await toast(page, 'Rettingen er fjernet.');
    await until(t, 'the cleared correction', () => readRow(k.dataDir, `id = ${firstId}`)[0]?.corrected_text === null);

    // Copying puts the shown text on the back end's clipboard.
    const third = rows.nth(2);
    const thirdText = await rowText(page, 2);
    await third.hover();
    await third.locator('text=Kopier').click();
    await third.locator('text=Kopiert').waitFor();
    const clip = await (await fetch(`${k.origin}/test/clipboard`, { headers: { 'X-Kvisla-Secret': k.secret } })).json();
    assert.equal(clip.text, thirdText);

    // Flagging thanks once; a second press on the same row does nothing.
    const fourth = rows.nth(3);
    const fourthId = Number(await fourth.getAttribute('data-row'));
    await fourth.hover();
    await fourth.locator('text=Ble feil').click();
    await toast(page, 'Takk.');
    await fourth.locator('text=Merket').waitFor();
    await fourth.locator('text=Merket').click({ force: true });
    await until(t, 'the flag in history.db', () => readRow(k.dataDir, `id = ${fourthId}`)[0]?.ble_feil_at);
    const flagCalls = (await k.calls()).filter((c) => c.command === 'kvisl_ble_feil' && c.args?.id === fourthId);
    assert.equal(flagCalls.length, 1);

    // Deleting removes the row from the database.
    const second = rows.nth(1);
    const secondId = Number(await second.getAttribute('data-row'));
    await second.hover();
    await second.getByRole('button', { name: 'Mer', exact: true }).click();
    await second.locator('.h-menu').getByRole('menuitem', { name: 'Slett', exact: true }).click();
    await second.locator('.h-ask').getByRole('button', { name: 'Slett', exact: true }).click();
    await toast(page, 'Teksten er slettet.');
    await until(t, 'the row gone from history.db', () => readRow(k.dataDir, `id = ${secondId}`).length === 0);
    await page.waitForSelector(`[data-row="${secondId}"]`, { state: 'detached' });

    assert.deepEqual(errors, []);
  } finally {
    await k.stop();
  }
});

test('the notices rotate every 8 s and stop while hovered', { timeout: 120_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ t, env: env() });
  try {
    await k.page.waitForSelector('.m-nav-item');
    seedStats(k.dataDir);
    seedRows(k.dataDir, 3);
    await openHome(k);
    const page = k.page;
    await page.waitForSelector('[data-testid="notices"] .h-dot:nth-child(3)');
    const shown = () => page.getAttribute('[data-testid="notices"] [data-notice]', 'data-notice');
    const start = await shown();
    assert.match(start, /^uke-2027-01-04$/);
    assert.match(await page.textContent('.h-notice-title'), new RegExp(`^Forrige uke: 1${nbsp}050 ord, 12 min spart$`));
    await page.mouse.move(0, 0);
    await page.clock.runFor(8100);
    const next = await shown();
    assert.notEqual(next, start);
    await page.hover('[data-testid="notices"]');
    await page.clock.runFor(20_000);
    assert.equal(await shown(), next);
    await page.mouse.move(0, 0);
    await page.clock.runFor(8100);
    assert.notEqual(await shown(), next);
  } finally {
    await k.stop();
  }
});

test('the empty home page', { timeout: 90_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ t, env: env() });
  try {
    await k.page.waitForSelector('.m-nav-item');
    await k.page.clock.install({ time: fixedNow });
    await k.page.reload();
    await k.page.waitForSelector('[data-testid="empty"]');
    assert.equal(await k.page.locator('[data-testid="week-card"]').count(), 0);
    // Until the model has loaded the line says only that no words came today.
    const ready = k.page.locator('[data-testid="summary"]', { hasText: 'Klar når du er.' });
    await k.waitFor('the home page ready once the model loaded', () => ready.isVisible());
    assert.match(await k.page.textContent('[data-testid="empty"]'), /Her kommer tekstene dine/);
    await settled(k.page);
    await k.screenshot('home-empty');
  } finally {
    await k.stop();
  }
});
