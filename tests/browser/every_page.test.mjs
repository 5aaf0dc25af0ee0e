// Every page of the main window at 1100 × 720 and at 800 × 600, over seeded meetings, notes,
// history and models: no text spills out of its box or leaves the window, nothing scrolls
// sideways, and axe-core finds nothing serious or critical in the light scheme nor in the dark one
// (the default theme follows the desktop's); at 800 × 600 also in what scrolls into sight and in
// what opens over the page; at 640 × 480 and 400 × 300 (800 × 600 at 200 % zoom) the same pages
// and every onboarding step reflow the same way (the layout alone is checked there). Each page
// leaves a screenshot at each size and scheme (page-*-<width>[-dark].png).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { hasChromium, startKvisla } from './lib/kvisla.mjs';
import { env, seedRows, seedStats } from './lib/history_seed.mjs';
import { fixedNow } from './lib/meeting_seed.mjs';
import { axeFindings, overflowing, schemes, scrolledFindings, sideways, useScheme } from './lib/page_checks.mjs';
import { pages, seed, settled, show, sizes, smallSizes } from './lib/pages.mjs';

// The size at which the scrolled content and the opened states are checked as well.
const deepSize = sizes.find((s) => s.width === 800);

test('every page fits 1100 × 720 and 800 × 600 with no serious accessibility fault in either scheme, and reflows down to 400 × 300', { timeout: 300_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ env: env(), seed });
  try {
    const page = k.page;
    seedRows(k.dataDir, 12, (i) => `Tekst nummer ${i} om prosjektmøtet i morgen med leverandøren av det nye kontorsystemet`);
    seedStats(k.dataDir);
    await page.clock.install({ time: fixedNow });
    const faults = [];
    for (const size of [...sizes, ...smallSizes]) {
      await page.setViewportSize(size);
      for (const p of pages) {
        await show(k, p);
        await k.screenshot(`page-${p.name}-${size.width}`);
        for (const f of [...(await overflowing(page)), ...(await sideways(page))]) faults.push(`${p.name} at ${size.width}: ${f}`);
        // The smaller sizes check the layout alone.
        if (!sizes.includes(size)) continue;
        // The page loads in the light scheme and ends in it.
        const found = { light: new Set(await axeFindings(page)), dark: new Set() };
        // At 800 × 600, where most lies below the first screen, the same load is checked in the
        // dark scheme too, and in both what scrolls into sight and what opens (the dark scheme
        // first, then back to the light one).
        if (size === deepSize) {
          for (const scheme of [...schemes].reverse()) {
            await useScheme(page, scheme);
            if (scheme === 'dark') {
              await k.screenshot(`page-${p.name}-${size.width}-dark`);
              for (const f of await axeFindings(page)) found[scheme].add(f);
            }
            for (const f of await scrolledFindings(page)) found[scheme].add(f);
            for (const o of p.opened ?? []) {
              await o.open(k);
              for (const f of await axeFindings(page)) found[scheme].add(`with ${o.name} open: ${f}`);
              try {
                await o.close?.(k);
              } catch {
                found[scheme].add(`Escape does not close ${o.name}`);
                await show(k, p);
              }
            }
          }
        }
        for (const scheme of schemes) for (const f of found[scheme]) faults.push(`${p.name} at ${size.width}, ${scheme}: ${f}`);
      }
    }
    assert.equal(faults.length, 0, `\n${faults.join('\n')}`);
  } finally {
    await k.stop();
  }
});

test('every onboarding step fits both sizes with no serious accessibility fault, and reflows down to 400 × 300', { timeout: 240_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ onboarded: false, env: { KVISL_TEST_DESKTOP: '1', HF_ENDPOINT: 'http://127.0.0.1:9' } });
  try {
    const page = k.page;
    await page.emulateMedia({ reducedMotion: 'reduce' });
    const faults = [];
    for (const size of [...sizes, ...smallSizes]) {
      await page.setViewportSize(size);
      for (const step of ['velkommen', 'tilgang', 'konto', 'modeller', 'prov', 'stil', 'ferdig']) {
        // A fresh load at each route: a change of the hash alone would not start the flow again.
        await page.goto(`${k.origin}/?window=main#/onboarding/${step}/1`);
        await page.reload();
        await page.waitForSelector(`[data-screen="flow"][data-step="${step}"]`, { timeout: 20_000 });
        await page.mouse.move(0, 0);
        await settled(page);
        await k.screenshot(`page-onboarding-${step}-${size.width}`);
        for (const f of [...(await overflowing(page)), ...(await sideways(page))]) faults.push(`${step} at ${size.width}: ${f}`);
        if (!sizes.includes(size)) continue;
        for (const f of await axeFindings(page)) faults.push(`${step} at ${size.width}: ${f}`);
        // As for the pages: at 800 × 600 the dark scheme too, and what scrolls into sight.
        if (size === deepSize) {
          for (const scheme of [...schemes].reverse()) {
            await useScheme(page, scheme);
            const found = new Set(await scrolledFindings(page));
            if (scheme === 'dark') {
              await k.screenshot(`page-onboarding-${step}-${size.width}-dark`);
              for (const f of await axeFindings(page)) found.add(f);
            }
            for (const f of found) faults.push(`${step} at ${size.width}, ${scheme}: ${f}`);
          }
        }
      }
    }
    assert.equal(faults.length, 0, `\n${faults.join('\n')}`);
  } finally {
    await k.stop();
  }
});
