// Every page of the main window at 1100 × 720 and at 800 × 600, over seeded meetings, notes,
// history and models: no text spills out of its box, leaves the window or runs into other text,
// nothing scrolls sideways, and axe-core finds nothing serious or critical, in the light scheme and
// in the dark one (the default theme follows the desktop's; each page is loaded once a size and
// its scheme switched in place); at 800 × 600 also in what scrolls into sight. At 640 × 480,
// 400 × 300 (800 × 600 at 200 % zoom) and 320 × 480 the same pages and every onboarding step
// reflow the same way, and their colours are checked in both schemes. What opens over a page
// (a menu, a list, a dialog) is checked so at every size, opened once a size. Each page leaves a
// screenshot at each size and scheme (page-*-<width>[-dark].png), each opened state one at the
// small sizes (opened-*-<width>[-dark].png).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { hasChromium, startKvisla } from './lib/kvisla.mjs';
import { env, seedRows, seedStats } from './lib/history_seed.mjs';
import { fixedNow } from './lib/meeting_seed.mjs';
import { axeFindings, overflowing, overlapping, schemes, scrolledFindings, sideways, useScheme } from './lib/page_checks.mjs';
import { pages, seed, settled, show, sizes, smallSizes } from './lib/pages.mjs';

// The size at which the scrolled content is checked as well.
const deepSize = sizes.find((s) => s.width === 800);
const layoutFaults = async (page) => [...(await overflowing(page)), ...(await sideways(page)), ...(await overlapping(page))];
// At the small sizes the colours alone: the rest of axe's rules do not depend on the width.
const colourFindings = (page, size) => axeFindings(page, sizes.includes(size) ? undefined : ['color-contrast']);
const other = (scheme) => (scheme === 'light' ? 'dark' : 'light');

test('every page fits 1100 × 720 and 800 × 600 with no serious accessibility fault in either scheme, and reflows down to 320 px', { timeout: 300_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ env: env(), seed });
  try {
    const page = k.page;
    seedRows(k.dataDir, 12, (i) => `Tekst nummer ${i} om prosjektmøtet i morgen med leverandøren av det nye kontorsystemet`);
    seedStats(k.dataDir);
    await page.clock.install({ time: fixedNow });
    const faults = [];
    // The scheme the page stands in: each page starts in the one the last ended in.
    let scheme = 'light';
    await useScheme(page, scheme);
    for (const size of [...sizes, ...smallSizes]) {
      await page.setViewportSize(size);
      for (const p of pages) {
        await show(k, p);
        const found = { light: new Set(), dark: new Set() };
        // The layout does not change with the scheme: checked in the first.
        for (const f of await layoutFaults(page)) faults.push(`${p.name} at ${size.width}: ${f}`);
        // What the sidebar holds is moved, not removed, where it becomes a rail: the getting-started
        // checklist (the seed's dictations show it) stays in sight at every size.
        if (p.name === 'hjem' && !(await page.locator('.kv-checklist').isVisible())) faults.push(`hjem at ${size.width}: the checklist «Kom i gang» is not shown`);
        for (const s of [scheme, other(scheme)]) {
          if (s !== scheme) await useScheme(page, (scheme = s));
          await k.screenshot(`page-${p.name}-${size.width}${s === 'dark' ? '-dark' : ''}`);
          for (const f of await colourFindings(page, size)) found[s].add(f);
          if (size === deepSize) for (const f of await scrolledFindings(page)) found[s].add(f);
        }
        // What opens: opened once, checked in this scheme and then the other, closed by Escape.
        for (const o of p.opened ?? []) {
          await o.open(k);
          for (const f of await layoutFaults(page)) faults.push(`${p.name} at ${size.width} with ${o.name} open: ${f}`);
          for (const s of [scheme, other(scheme)]) {
            if (s !== scheme) await useScheme(page, (scheme = s));
            if (!sizes.includes(size)) await k.screenshot(`opened-${p.name}-${o.name}-${size.width}${s === 'dark' ? '-dark' : ''}`);
            for (const f of await colourFindings(page, size)) found[s].add(`with ${o.name} open: ${f}`);
          }
          try {
            await o.close?.(k);
          } catch {
            found[scheme].add(`Escape does not close ${o.name}`);
            await show(k, p);
          }
        }
        for (const s of schemes) for (const f of found[s]) faults.push(`${p.name} at ${size.width}, ${s}: ${f}`);
      }
    }
    assert.equal(faults.length, 0, `\n${faults.join('\n')}`);
  } finally {
    await k.stop();
  }
});

test('every onboarding step fits both sizes with no serious accessibility fault in either scheme, and reflows down to 320 px', { timeout: 240_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ onboarded: false, env: { KVISL_TEST_DESKTOP: '1', HF_ENDPOINT: 'http://127.0.0.1:9' } });
  try {
    const page = k.page;
    await page.emulateMedia({ reducedMotion: 'reduce' });
    const faults = [];
    let scheme = 'light';
    await useScheme(page, scheme);
    for (const size of [...sizes, ...smallSizes]) {
      await page.setViewportSize(size);
      for (const step of ['velkommen', 'tilgang', 'konto', 'modeller', 'prov', 'stil', 'ferdig']) {
        // A fresh load at each route: a change of the hash alone would not start the flow again.
        await page.goto(`${k.origin}/?window=main#/onboarding/${step}/1`);
        await page.reload();
        await page.waitForSelector(`[data-screen="flow"][data-step="${step}"]`, { timeout: 20_000 });
        await page.mouse.move(0, 0);
        await settled(page);
        for (const f of await layoutFaults(page)) faults.push(`${step} at ${size.width}: ${f}`);
        // As for the pages: both schemes switched in place, and at 800 × 600 what scrolls into sight.
        for (const s of [scheme, other(scheme)]) {
          if (s !== scheme) await useScheme(page, (scheme = s));
          await k.screenshot(`page-onboarding-${step}-${size.width}${s === 'dark' ? '-dark' : ''}`);
          const found = new Set(await colourFindings(page, size));
          if (size === deepSize) for (const f of await scrolledFindings(page)) found.add(f);
          for (const f of found) faults.push(`${step} at ${size.width}, ${s}: ${f}`);
        }
      }
    }
    assert.equal(faults.length, 0, `\n${faults.join('\n')}`);
  } finally {
    await k.stop();
  }
});
