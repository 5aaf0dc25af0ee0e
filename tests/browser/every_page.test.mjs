// Every page of the main window at 1100 × 720 and at 800 × 600, over seeded meetings, notes,
// history and models: no text spills out of its box or leaves the window, and axe-core finds
// nothing serious or critical. Each page leaves a screenshot at each size (page-*-<width>.png).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { hasChromium, startKvisla } from './lib/kvisla.mjs';
import { env, seedRows, seedStats } from './lib/history_seed.mjs';
import { fixedNow, ids, seedMeetings } from './lib/meeting_seed.mjs';
import { axeFindings, overflowing } from './lib/page_checks.mjs';

export const sizes = [
  { width: 1100, height: 720 },
  { width: 800, height: 600 },
];

function seed(dataDir) {
  seedMeetings(dataDir);
  writeFileSync(join(dataDir, 'settings_store.json'), JSON.stringify({ settings: {
    onboarding_completed: true, selected_model: 'kvisl-tone-test', spoken_languages: ['nb', 'en'], debug_mode: true, audio_feedback: false,
  } }));
  // Models with long names on disk, for the model table.
  const models = join(dataDir, 'models');
  mkdirSync(models, { recursive: true });
  for (const f of ['ggml-small.bin', 'parakeet-tdt-0.6b-v3-q5_0.gguf', 'multitalker-parakeet-streaming-0.6b-v1-q5_0.gguf']) writeFileSync(join(models, f), 'weights');
  writeFileSync(join(models, 'mitt-eget-opptak-med-et-svaert-langt-filnavn.gguf'), 'weights');
}

// The pages by route, each with what shows that it has drawn.
export const pages = [
  { name: 'hjem', route: '#/hjem', ready: '[data-page="hjem"]' },
  { name: 'moter', route: '#/moter', ready: '[data-page="moter"] [data-testid="mote-row"]' },
  { name: 'mote', route: '#/moter', ready: '[data-page="moter"] [data-testid="mote-row"]',
    then: async (page) => {
      await page.locator(`[data-row-id="${ids.done}"]`).click();
      await page.waitForSelector('[data-page="moter"][data-view="mote"]');
    } },
  { name: 'notater', route: '#/notater', ready: '[data-page="notater"]',
    then: async (page) => {
      if ((await page.locator('[data-testid="notes-list"] .n-row').count()) === 0) {
        await page.click('[data-testid="notes-new"]');
        await page.fill('[data-testid="notes-text"]', 'Planlegging av sommerfesten for hele avdelingen i Trondheim\nBestille lokale, mat og musikk før fristen i mai.');
      }
      await page.locator('[data-testid="notes-list"] .n-row').first().click();
    } },
  { name: 'vovediz', route: '#/vovediz', ready: '[data-page="vovediz"]' },
  { name: 'ordliste', route: '#/ordliste', ready: '[data-page="ordliste"]' },
  { name: 'stil', route: '#/stil', ready: '[data-page="stil"]' },
  ...['snakk', 'personvern', 'konto', 'koblinger', 'generelt'].map((s) => ({ name: `innstillinger-${s}`, route: `#/innstillinger/${s}`, ready: '[data-page="innstillinger"]' })),
  ...['general', 'history', 'models', 'advanced', 'debug', 'about'].map((s) => ({
    name: `avansert-${s}`, route: '#/avansert', ready: '.adv',
    then: async (page) => {
      await page.click(`[data-section-button="${s}"]`);
      await page.waitForSelector(`.adv[data-section="${s}"]`);
    },
  })),
];

// Finite animations have run, so the check and the picture see the still page.
export const settled = (page) =>
  page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity).map((a) => a.finished.catch(() => {}))));

export async function show(k, p) {
  const page = k.page;
  await page.goto(`${k.origin}/?window=main${p.route}`);
  await page.waitForSelector(p.ready, { timeout: 20_000 });
  if (p.then) await p.then(page);
  await page.mouse.move(0, 0);
  await settled(page);
}

test('every page fits 1100 × 720 and 800 × 600 and has no serious accessibility fault', { timeout: 300_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ env: env(), seed });
  try {
    const page = k.page;
    seedRows(k.dataDir, 12, (i) => `Tekst nummer ${i} om prosjektmøtet i morgen med leverandøren av det nye kontorsystemet`);
    seedStats(k.dataDir);
    await page.clock.install({ time: fixedNow });
    const faults = [];
    for (const size of sizes) {
      await page.setViewportSize(size);
      for (const p of pages) {
        await show(k, p);
        await k.screenshot(`page-${p.name}-${size.width}`);
        for (const f of await overflowing(page)) faults.push(`${p.name} at ${size.width}: ${f}`);
        if (size.width === sizes[0].width) for (const f of await axeFindings(page)) faults.push(`${p.name}: ${f}`);
      }
    }
    assert.equal(faults.length, 0, `\n${faults.join('\n')}`);
  } finally {
    await k.stop();
  }
});

test('every onboarding step fits both sizes and has no serious accessibility fault', { timeout: 240_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ onboarded: false, env: { KVISL_TEST_DESKTOP: '1', HF_ENDPOINT: 'http://127.0.0.1:9' } });
  try {
    const page = k.page;
    await page.emulateMedia({ reducedMotion: 'reduce' });
    const faults = [];
    for (const size of sizes) {
      await page.setViewportSize(size);
      for (const step of ['velkommen', 'tilgang', 'konto', 'modeller', 'prov', 'stil', 'ferdig']) {
        // A fresh load at each route: a change of the hash alone would not start the flow again.
        await page.goto(`${k.origin}/?window=main#/onboarding/${step}/1`);
        await page.reload();
        await page.waitForSelector(`[data-screen="flow"][data-step="${step}"]`, { timeout: 20_000 });
        await page.mouse.move(0, 0);
        await settled(page);
        await k.screenshot(`page-onboarding-${step}-${size.width}`);
        for (const f of await overflowing(page)) faults.push(`${step} at ${size.width}: ${f}`);
        if (size.width === sizes[0].width) for (const f of await axeFindings(page)) faults.push(`${step}: ${f}`);
      }
    }
    assert.equal(faults.length, 0, `\n${faults.join('\n')}`);
  } finally {
    await k.stop();
  }
});
