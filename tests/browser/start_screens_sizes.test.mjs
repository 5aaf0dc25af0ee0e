// The screens before the main shell, at every size and in both schemes as the pages are checked:
// the start check's empty frame, the model migration, the replacement model picker (its cards and
// its full table) and each screen of the onboarding preview. No text spills out of its box, leaves
// the window or runs into other text, nothing scrolls sideways, the preview's way out covers none of
// its screen, axe-core finds nothing, and at 1100 × 720 and 320 × 480 each holds under forced
// colours in both palettes. Each leaves a picture at each size (start-<screen>-<width>[-dark].png,
// forced-start-<screen>-<width>[-dark].png).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { hasChromium, startKvisla } from './lib/kvisla.mjs';
import { forcedFaults, useForcedColours } from './lib/forced_colours.mjs';
import { axeFindings, outOfBounds, overflowing, overlapping, sideways, useScheme } from './lib/page_checks.mjs';
import { onSeveral, resize, settled, sizes, smallSizes } from './lib/pages.mjs';

const allSizes = [...sizes, ...smallSizes];
const forcedSizes = [allSizes[0], allSizes.at(-1)];
const other = (scheme) => (scheme === 'light' ? 'dark' : 'light');
const suffix = (scheme) => (scheme === 'dark' ? '-dark' : '');
const NO_HUB = 'http://127.0.0.1:9';
const RETIRED = 'moonshine-base';
const consentKey = 'Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone';

// The retired model in use with its files on disk and microphone access granted: the start check
// ends on the migration. Debug mode for the preview.
function seed(dataDir) {
  writeFileSync(join(dataDir, 'settings_store.json'), JSON.stringify({ settings: {
    onboarding_completed: true, selected_model: RETIRED, spoken_languages: ['nb', 'en'], debug_mode: true, audio_feedback: false,
  } }));
  mkdirSync(join(dataDir, 'models', RETIRED), { recursive: true });
  writeFileSync(join(dataDir, 'models', RETIRED, 'model.bin'), 'old');
  const hive = join(dirname(dataDir), 'kvisla-registry');
  mkdirSync(hive, { recursive: true });
  writeFileSync(join(hive, 'current_user.json'), JSON.stringify({ [consentKey]: { Value: { type: 'REG_SZ', data: 'Allow' } } }));
}
// The preview needs the shell: a kvisla whose model is its own.
function seedShell(dataDir) {
  writeFileSync(join(dataDir, 'settings_store.json'), JSON.stringify({ settings: {
    onboarding_completed: true, selected_model: 'kvisl-tone-test', spoken_languages: ['nb', 'en'], debug_mode: true, audio_feedback: false,
  } }));
}

const migration = async (k) => {
  await k.page.goto(`${k.origin}/?window=main`);
  await k.page.waitForSelector('[data-screen="migration"] .kv-migration-rows');
};
const picker = async (k) => {
  await migration(k);
  await k.page.getByRole('button', { name: 'Velg en annen modell' }).first().click();
  await k.page.waitForSelector('[data-screen="replaceModel"] .pk-card');
};
const preview = (step) => async (k) => {
  const page = k.page;
  await page.goto(`${k.origin}/?window=main#/avansert`);
  await page.waitForSelector('.m-nav-item[data-route="avansert"]');
  await page.click('[data-section-button="debug"]');
  await page.waitForSelector('.adv[data-section="debug"]');
  await page.click('button[aria-label^="Forhåndsvis oppstarten:"]');
  await page.click(`[role="option"][data-value="${step}"]`);
  await page.waitForSelector(`[data-screen="preview"] .pv-flow[data-step="${step}"]`);
  if (step === 'model') await page.waitForSelector('[data-screen="preview"] .pk-card');
};

const screens = [
  // The start check before the settings answer: the frame alone.
  { name: 'sjekk', kind: 'retired',
    show: async (k) => {
      await k.page.route('**/__kvisla/invoke/get_app_settings', () => {});
      await k.page.goto(`${k.origin}/?window=main`);
      await k.page.waitForSelector('.kvisla');
    },
    leave: (k) => k.page.unroute('**/__kvisla/invoke/get_app_settings') },
  { name: 'migrering', kind: 'retired', show: migration },
  { name: 'erstatt', kind: 'retired', show: picker },
  { name: 'erstatt-tabell', kind: 'retired',
    show: async (k) => {
      await picker(k);
      await k.page.getByRole('button', { name: /^Vis alle modellene/ }).click();
      await k.page.waitForSelector('[data-screen="replaceModel"] .mdl-row');
    } },
  ...['welcome', 'permissions', 'model', 'demo', 'try', 'done'].map((step) => ({ name: `forhand-${step}`, kind: 'shell', show: preview(step),
    leave: async (k) => {
      await k.page.click('.pv-exit');
      await k.page.waitForSelector('[data-screen="preview"]', { state: 'detached' });
    } })),
];

// The preview's way out, fixed to the window's corner, stands over no part of the screen it shows.
const exitFaults = (page) => page.evaluate(() => {
  const exit = document.querySelector('.pv-exit')?.getBoundingClientRect();
  const panel = document.querySelector('[data-screen="preview"] .sf-panel')?.getBoundingClientRect();
  if (!exit || !panel) return [];
  const over = exit.left < panel.right && exit.right > panel.left && exit.top < panel.bottom && exit.bottom > panel.top;
  return over ? [`the way out of the preview (${Math.round(exit.left)}..${Math.round(exit.right)} × ${Math.round(exit.top)}..${Math.round(exit.bottom)}) stands over the screen's panel (from ${Math.round(panel.top)})`] : [];
});

// What each start screen must pass at each size.
const screenFaults = async (page) => [...(await overflowing(page)), ...(await sideways(page)), ...(await overlapping(page)), ...(await outOfBounds(page)), ...(await exitFaults(page))];

test('every start screen fits every size in both schemes, also under forced colours', { timeout: 300_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const faultsOf = new Map(screens.map((s) => [s, []]));
  for (const kind of ['retired', 'shell']) {
    const schemeOf = new Map();
    const start = async () => {
      const k = await startKvisla({ t, seed: kind === 'retired' ? seed : seedShell, env: { KVISL_TEST_DESKTOP: '1', HF_ENDPOINT: NO_HUB } });
      await k.page.emulateMedia({ reducedMotion: 'reduce' });
      await useScheme(k.page, 'light');
      schemeOf.set(k, 'light');
      return k;
    };
    await onSeveral(screens.filter((s) => s.kind === kind), start, async (k, screen) => {
      const page = k.page;
      const faults = faultsOf.get(screen);
      let scheme = schemeOf.get(k);
      await page.setViewportSize(allSizes[0]);
      await screen.show(k);
      await page.mouse.move(0, 0);
      await settled(page);
      for (const size of allSizes) {
        await resize(page, size);
        const at = `${screen.name} at ${size.width}`;
        for (const f of await screenFaults(page)) faults.push(`${at}: ${f}`);
        for (const s of [scheme, other(scheme)]) {
          const first = s === scheme;
          if (!first) await useScheme(page, (scheme = s));
          await k.screenshot(`start-${screen.name}-${size.width}${suffix(s)}`);
          for (const f of await axeFindings(page, first && sizes.includes(size) ? undefined : ['color-contrast', 'link-in-text-block'])) faults.push(`${at}, ${s}: ${f}`);
        }
        if (forcedSizes.includes(size)) {
          await useForcedColours(page, true);
          for (const s of [scheme, other(scheme)]) {
            if (s !== scheme) await useScheme(page, (scheme = s));
            await k.screenshot(`forced-start-${screen.name}-${size.width}${suffix(s)}`);
            for (const f of await forcedFaults(page)) faults.push(`${at}, forced colours, ${s}: ${f}`);
          }
          await useForcedColours(page, false);
        }
      }
      await screen.leave?.(k);
      schemeOf.set(k, scheme);
    }, kind === 'retired' ? 2 : 3);
  }
  const faults = [...faultsOf.values()].flat();
  assert.equal(faults.length, 0, `\n${faults.join('\n')}`);
});

// The checks above find what the picker's narrow-window rules mend, in the picker at 320 × 480:
// without its footer rule the hint and the download button run to the panel's edge and past it;
// with the panel's old row sizes the buttons are cut by the window's foot.
test('the start screens\' checks find the picker\'s footer without its narrow-window rule and its old row sizes', { timeout: 120_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ t, seed, env: { KVISL_TEST_DESKTOP: '1', HF_ENDPOINT: NO_HUB } });
  try {
    const page = k.page;
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.setViewportSize(allSizes[0]);
    await picker(k);
    await resize(page, allSizes.at(-1));
    assert.deepEqual(await screenFaults(page), [], 'the picker as it is');
    const undone = {
      'the footer rule': '@media (max-width: 560px) { .sf-footer { grid-template-columns: auto 1fr auto; gap: 16px; padding: 0 24px; } }',
      'the row sizes': '@media (max-width: 560px) { .sf-panel { grid-template-rows: 48px 1fr 76px; } }',
    };
    for (const [what, css] of Object.entries(undone)) {
      const rule = await page.addStyleTag({ content: css });
      await resize(page, allSizes.at(-1));
      const found = await screenFaults(page);
      await k.screenshot(`start-erstatt-uten-${what.split(' ').at(-1)}-320`);
      assert.ok(found.some((f) => f.includes('sf-footer') || f.includes('Last ned')), `without ${what}: ${found.join('; ') || 'nothing found'}`);
      await rule.evaluate((e) => e.remove());
    }
  } finally {
    await k.stop();
  }
});
