// Every page of the main window at 1100 × 720 and at 800 × 600, over seeded meetings, notes,
// history and models: no text spills out of its box, leaves the window or runs into other text,
// nothing scrolls sideways, and axe-core finds nothing of any impact, in the light scheme and
// in the dark one; at 800 × 600 also in what scrolls into sight. At 640 × 480, 400 × 300 (800 × 600
// at 200 % zoom) and 320 × 480 the same pages and every onboarding step reflow the same way, and
// their colours are checked in both schemes. What opens over a page (a menu, a list, a dialog) is
// checked so at every size. At 1100 × 720 and at 320 × 480 each page and step is also checked under
// forced colours, in the light palette and the dark one.
//
// Each page is loaded once: the window is resized round it and the scheme switched in place (the
// default theme follows the desktop's), each state opened once a size. The pages are shared out
// among a few kvislas, each in a tab of its own, checked side by side. axe's rules that do not
// depend on colour run once a size, in the scheme the page stands in; an opened state past that
// first run is checked alone. Each page leaves a screenshot at each size (page-*-<width>.png), in
// the dark scheme at 800 and 320 (page-*-<width>-dark.png), under forced colours in both palettes
// (forced-*-<1100 or 320>[-dark].png), and each opened state one at the small sizes in both
// (opened-*-<width>[-dark].png).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { hasChromium } from './lib/kvisla.mjs';
import { forcedFaults, useForcedColours } from './lib/forced_colours.mjs';
import { axeFindings, outOfBounds, overflowing, overlapping, schemes, scrolledFindings, sideways, useScheme } from './lib/page_checks.mjs';
import { onboardingSteps, onSeveral, pages, resize, show, showStep, sizes, smallSizes, startOnboarding, startSeeded } from './lib/pages.mjs';

const allSizes = [...sizes, ...smallSizes];
// The size at which the scrolled content is checked as well, and those of forced colours.
const deepSize = sizes.find((s) => s.width === 800);
const forcedSizes = [sizes[0], allSizes.at(-1)];
const narrowest = allSizes.at(-1);
const layoutFaults = async (page) => [...(await overflowing(page)), ...(await sideways(page)), ...(await overlapping(page)), ...(await outOfBounds(page))];
// The rules of colour, checked in each scheme; the others once, at the sizes that take them all.
const colourRules = ['color-contrast', 'link-in-text-block'];
const findings = (page, size, first) => axeFindings(page, first && sizes.includes(size) ? undefined : colourRules);
const other = (scheme) => (scheme === 'light' ? 'dark' : 'light');
const suffix = (scheme) => (scheme === 'dark' ? '-dark' : '');

// The pages and the onboarding steps, each on kvislas of their own, side by side.
describe('every page and onboarding step in every size and scheme', { concurrency: true }, () => {
  test('every page fits 1100 × 720 and 800 × 600 with no accessibility finding in either scheme, and reflows down to 320 px', { timeout: 300_000 }, async (t) => {
    if (!hasChromium()) return t.skip('no Chromium');
    // Each page's faults, told in the pages' order whichever tab checked it.
    const faultsOf = new Map(pages.map((p) => [p, []]));
    // The scheme each tab's page stands in: each check starts in the one the last ended in.
    const schemeOf = new Map();
    const start = async () => {
      // Reduced motion: the home page's notices turn every 8 s otherwise, and a chosen dot found
      // before a picture is then no longer the chosen one in it.
      const k = await startSeeded(t, 12, {
        texts: (i) => `Tekst nummer ${i} om prosjektmøtet i morgen med leverandøren av det nye kontorsystemet`,
        media: { reducedMotion: 'reduce' },
      });
      await useScheme(k.page, 'light');
      schemeOf.set(k, 'light');
      return k;
    };
    // Those with the most to open first, so that no tab is left with a long one at the end; but
    // the home page before all, in a kvisla no other page has been through: its getting-started
    // checklist shows what is done, and the pages before it may do some of it.
    const byCost = [...pages].sort((a, b) => (b.opened?.length ?? 0) - (a.opened?.length ?? 0));
    byCost.unshift(...byCost.splice(byCost.findIndex((p) => p.name === 'hjem'), 1));
    await onSeveral(byCost, start, async (k, p) => {
      const page = k.page;
      const faults = faultsOf.get(p);
      let scheme = schemeOf.get(k);
      await page.setViewportSize(allSizes[0]);
      await show(k, p);
      for (const size of allSizes) {
        await resize(page, size);
        const at = `${p.name} at ${size.width}`;
        const found = { light: new Set(), dark: new Set() };
        // The layout does not change with the scheme: checked in the first.
        for (const f of await layoutFaults(page)) faults.push(`${at}: ${f}`);
        // What the sidebar holds is moved, not removed, where it becomes a rail: the getting-started
        // checklist (the seed's dictations show it) stays in sight at every size. Where it moves it
        // is drawn anew and reads its steps again, which on a loaded machine takes a moment: it is
        // awaited, not looked for at once, and one never shown ends the test with what the page showed.
        if (p.name === 'hjem') await page.locator('.kv-checklist').waitFor({ state: 'visible' });
        for (const s of [scheme, other(scheme)]) {
          const first = s === scheme;
          if (!first) await useScheme(page, (scheme = s));
          // A picture of the dark scheme where the most lies below the first screen and at the narrowest.
          if (s === 'light' || size === deepSize || size === narrowest) await k.screenshot(`page-${p.name}-${size.width}${suffix(s)}`);
          for (const f of await findings(page, size, first)) found[s].add(f);
          if (size === deepSize) for (const f of await scrolledFindings(page)) found[s].add(f);
        }
        // Forced colours in the desktop's light and dark palettes, which follow its scheme.
        if (forcedSizes.includes(size)) {
          await useForcedColours(page, true);
          for (const s of [scheme, other(scheme)]) {
            if (s !== scheme) await useScheme(page, (scheme = s));
            await k.screenshot(`forced-${p.name}-${size.width}${suffix(s)}`);
            for (const f of await forcedFaults(page)) faults.push(`${at}, forced colours, ${s}: ${f}`);
          }
          await useForcedColours(page, false);
        }
        // What opens: opened once a size, checked in this scheme and then the other, closed by Escape.
        for (const o of p.opened ?? []) {
          await o.open(k);
          for (const f of await layoutFaults(page)) faults.push(`${at} with ${o.name} open: ${f}`);
          for (const s of [scheme, other(scheme)]) {
            const first = s === scheme;
            if (!first) await useScheme(page, (scheme = s));
            if (!sizes.includes(size)) await k.screenshot(`opened-${p.name}-${o.name}-${size.width}${suffix(s)}`);
            // The page beneath was checked without it: past the first full run, what opened alone.
            const whole = first && sizes.includes(size);
            for (const f of await axeFindings(page, whole ? undefined : colourRules, whole ? null : o.shown)) found[s].add(`with ${o.name} open: ${f}`);
          }
          try {
            await o.close?.(k);
          } catch {
            found[scheme].add(`Escape does not close ${o.name}`);
            await show(k, p);
          }
        }
        for (const s of schemes) for (const f of found[s]) faults.push(`${at}, ${s}: ${f}`);
      }
      schemeOf.set(k, scheme);
    });
    const faults = [...faultsOf.values()].flat();
    assert.equal(faults.length, 0, `\n${faults.join('\n')}`);
  });

  test('every onboarding step fits both sizes with no accessibility finding in either scheme, and reflows down to 320 px', { timeout: 240_000 }, async (t) => {
    if (!hasChromium()) return t.skip('no Chromium');
    const faultsOf = new Map(onboardingSteps.map((step) => [step, []]));
    const schemeOf = new Map();
    const start = async () => {
      const k = await startOnboarding(t);
      await k.page.emulateMedia({ reducedMotion: 'reduce' });
      await useScheme(k.page, 'light');
      schemeOf.set(k, 'light');
      return k;
    };
    await onSeveral(onboardingSteps, start, async (k, step) => {
      const page = k.page;
      const faults = faultsOf.get(step);
      let scheme = schemeOf.get(k);
      await page.setViewportSize(allSizes[0]);
      await showStep(k, step);
      for (const size of allSizes) {
        await resize(page, size);
        const at = `${step} at ${size.width}`;
        for (const f of await layoutFaults(page)) faults.push(`${at}: ${f}`);
        // As for the pages: both schemes switched in place, and at 800 × 600 what scrolls into sight.
        for (const s of [scheme, other(scheme)]) {
          const first = s === scheme;
          if (!first) await useScheme(page, (scheme = s));
          await k.screenshot(`page-onboarding-${step}-${size.width}${suffix(s)}`);
          const found = new Set(await findings(page, size, first));
          if (size === deepSize) for (const f of await scrolledFindings(page)) found.add(f);
          for (const f of found) faults.push(`${at}, ${s}: ${f}`);
        }
        if (forcedSizes.includes(size)) {
          await useForcedColours(page, true);
          for (const s of [scheme, other(scheme)]) {
            if (s !== scheme) await useScheme(page, (scheme = s));
            await k.screenshot(`forced-onboarding-${step}-${size.width}${suffix(s)}`);
            for (const f of await forcedFaults(page)) faults.push(`${at}, forced colours, ${s}: ${f}`);
          }
          await useForcedColours(page, false);
        }
      }
      schemeOf.set(k, scheme);
    });
    const faults = [...faultsOf.values()].flat();
    assert.equal(faults.length, 0, `\n${faults.join('\n')}`);
  });
});
