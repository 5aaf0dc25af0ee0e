// The style page against the real back end: a tone chosen under light clean-up brings thorough
// clean-up in the same patch, the per-app choices keep the older chat row in step, and the polish
// card offers the model's size and follows only its own chain's progress.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { hasChromium, invoke, startKvisla, until } from './lib/kvisla.mjs';

const storedText = (k) => JSON.parse(readFileSync(join(k.dataDir, 'settings_store.json'), 'utf8')).settings.kvisl.text;
const rows = (k) => storedText(k).per_category;

async function openStyle(k) {
  await k.page.reload();
  await k.page.click('.m-nav-item[data-route="stil"]');
  await k.page.waitForSelector('[data-testid="polish"]');
}

async function chooseFor(page, kind, value) {
  await page.click(`[data-kind="${kind}"] .s-app-head`);
  await page.selectOption(`[data-kind="${kind}"] select`, value);
}

test('the style page patches its choices and follows the polish model', { timeout: 180_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const seed = (dataDir) =>
    writeFileSync(join(dataDir, 'settings_store.json'), JSON.stringify({
      settings: { onboarding_completed: true, kvisl: { text: { default_level: 'l2', per_category: { chat: { style: 'noytral' } } } } },
    }));
  const k = await startKvisla({ t, seed });
  try {
    const page = k.page;
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.waitForSelector('.m-nav-item');
    await openStyle(k);
    assert.equal(await page.getAttribute('[data-testid="choice-rydding"] [data-value="l2"]', 'aria-checked'), 'true');
    assert.ok(await page.$('[data-testid="choice-stil"].s-choice-dimmed'));
    await page.mouse.move(0, 0);
    await k.screenshot('style-light-cleanup');

    // A tone under light clean-up: one patch with the tone and thorough clean-up.
    const before = (await k.calls()).length;
    await page.click('[data-testid="choice-stil"] [data-value="formell"]');
    await until(t, 'formell and l3 stored', () => storedText(k).default_style === 'formell' && storedText(k).default_level === 'l3');
    const patches = (await k.calls()).slice(before).filter((c) => c.command === 'set_kvisl_settings').map((c) => c.args.patch);
    assert.deepEqual(patches, [{ text: { default_style: 'formell', default_level: 'l3' } }]);
    await until(t, 'the style row enabled', async () => !(await page.$('[data-testid="choice-stil"].s-choice-dimmed')));

    // Arrow keys move and choose, wrapping around.
    await page.focus('[data-testid="choice-skriftform"] [data-value="moderat"]');
    await page.keyboard.press('ArrowLeft');
    await until(t, 'som_du_snakker stored', () => storedText(k).bokmalsform === 'som_du_snakker');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-value')), 'som_du_snakker');

    // Only the older chat row: very informal for meldinger sets chat to informal.
    assert.equal(await page.textContent('[data-kind="meldinger"] .s-app-chip'), 'Nøytral');
    await chooseFor(page, 'meldinger', 'helt_uformell');
    await until(t, 'meldinger and chat stored', () => rows(k).meldinger.style === 'helt_uformell' && rows(k).chat.style === 'uformell');
    assert.equal(rows(k).jobbchat.style, null);
    assert.equal(await page.textContent('[data-kind="jobbchat"] .s-app-chip'), 'Uformell');

    // Resetting jobbchat while chat is formal and meldinger has no style of its own.
    await invoke(page, 'set_kvisl_settings', {
      patch: { text: { per_category: { chat: { style: 'formell' }, meldinger: { style: null }, jobbchat: { style: 'uformell' } } } },
    });
    await openStyle(k);
    await chooseFor(page, 'jobbchat', 'default');
    await until(t, 'chat handed to meldinger', () => rows(k).meldinger.style === 'formell' && rows(k).chat.style === null);
    assert.equal(rows(k).jobbchat.style, null);
    assert.equal(await page.textContent('[data-kind="jobbchat"] .s-app-chip'), 'Standard');

    // The polish card: the size with a decimal comma, and only this chain's progress.
    const status = (await invoke(page, 'kvisl_finpuss_status')).ok;
    assert.equal(status.model_downloaded, false);
    assert.match(await page.textContent('[data-testid="polish-download"]'), /\(1,3 GB\)$/);
    const helhet = status.chain === 'helhet';
    await k.emit('main', 'kvisl-finpuss-download-progress', { downloaded: 400, total: 1000, helhet: !helhet });
    // The other chain's progress shows nothing: a pause for it to show wrongly.
    await page.waitForTimeout(400);
    assert.equal(await page.$('[data-testid="polish-progress"]'), null);
    await k.emit('main', 'kvisl-finpuss-download-progress', { downloaded: 400, total: 1000, helhet });
    await page.waitForSelector('[data-testid="polish-progress"]');
    assert.match(await page.textContent('[data-testid="polish-chip"]'), /40\s%/);
    assert.match(await page.getAttribute('[data-testid="polish-progress"] .s-progress-fill', 'style'), /width: 40%/);
    // Without a download behind it the next status read takes the bar away again.
    await page.waitForSelector('[data-testid="polish-download"]');

    await page.click('[data-kind="epost"] .s-app-head');
    await page.mouse.move(0, 0);
    await k.screenshot('style-chosen');

    // "#/stil/finpuss" opens the page at the polish card.
    await page.click('.m-nav-item[data-route="hjem"]');
    await page.evaluate(() => (location.hash = '#/stil/finpuss'));
    await page.waitForSelector('[data-testid="polish"]');
    await until(t, 'the polish card in view', () =>
      page.$eval('[data-testid="polish"]', (e) => {
        const box = e.getBoundingClientRect();
        return document.querySelector('.m-main').scrollTop > 0 && box.top >= 0 && box.bottom <= window.innerHeight;
      }));
    assert.deepEqual(errors, []);
  } finally {
    await k.stop();
  }
});
