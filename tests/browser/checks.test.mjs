// The page checks on small pages of their own, each holding what a check must find and what it
// must let pass: under forced colours a switch named by the label it stands in, one that only a
// bar stuck to its box's foot covers where its box first scrolls it to, and a disabled switch that
// is on (drawn by the pages' own rules); a field that leaves its row but not its card, and a
// button that a box cuts off without scrolling.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { chromium, chromiumArgs, hasChromium, pageBrowserPath, root, watchRun } from './lib/kvisla.mjs';
import { forcedFaults, useForcedColours } from './lib/forced_colours.mjs';
import { outOfBounds } from './lib/page_checks.mjs';

const mainCss = readFileSync(join(root, 'frontend', 'src', 'main', 'main.css'), 'utf8');
const aSwitch = (attrs = '') => `<span class="kv-switch"><input type="checkbox" role="switch" ${attrs}><span class="kv-switch-track" aria-hidden="true"></span></span>`;

// The page is watched as the kvislas' are: its waits end with test t's time, which then says what
// they waited for and what the page showed.
async function withPage(t, size, html, css, run) {
  const watch = watchRun(t, null);
  const browser = await chromium.launch({ executablePath: pageBrowserPath, headless: true, args: chromiumArgs });
  try {
    const context = watch.untimed(await browser.newContext({ viewport: size }));
    const page = watch.view(await context.newPage(), 'fixture');
    await page.setContent(`<!doctype html><html lang="nb"><head><meta charset="utf-8"><title>Prøve</title></head><body>${html}</body></html>`);
    await page.addStyleTag({ content: css });
    await run(page);
  } finally {
    await browser.close();
    watch.release();
  }
}

test('forced colours: a switch is named by its label, judged where it shows, and looks disabled where it is', { timeout: 60_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const html = `
    <main>
      <label class="row">${aSwitch()}<span>Start ved pålogging</span></label>
      <label class="row unseen">${aSwitch()}<span>Ikke synlig</span></label>
      <label class="row">${aSwitch('checked disabled')}<span>Låst på</span></label>
      <div class="scroller">
        <div class="tall">Innhold</div>
        <label class="row">${aSwitch()}<span>Behold lyden</span></label>
        <div class="stuck">Spør om møtene</div>
      </div>
    </main>`;
  const css = `${mainCss}
    body { margin: 0; font: 14px sans-serif; }
    .row { display: flex; gap: 8px; align-items: center; padding: 8px; }
    .scroller { height: 240px; overflow: auto; border: 1px solid; }
    .tall { height: 400px; }
    .stuck { position: sticky; bottom: 0; height: 90px; background: Canvas; }
    .unseen .kv-switch-track { border: 0 !important; background: Canvas !important; }
    .unseen .kv-switch-track::after { display: none; }`;
  await withPage(t, { width: 320, height: 480 }, html, css, async (page) => {
    await useForcedColours(page, true);
    assert.deepEqual(await forcedFaults(page), [
      'input «Ikke synlig» does not show (0 pixels stand out)',
      'input «Ikke synlig»: its track does not show as it stands',
      'input «Ikke synlig»: its track does not show turned',
      'input «Ikke synlig»: on and off look the same (0 pixels differ)',
    ]);
  });
});

test('a field that leaves its row but not its card, and a button cut off by a box that does not scroll, are out of bounds', { timeout: 60_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const html = `
    <div class="card">
      <div class="row wide"><input aria-label="Innenfor"></div>
      <div class="row narrow"><input aria-label="Utenfor raden"></div>
    </div>
    <div class="foot"><button>Last ned</button></div>
    <div class="foot scrolls"><button>Rulles fram</button></div>`;
  const css = `
    body { margin: 0; font: 14px sans-serif; }
    .card { border: 1px solid; width: 300px; padding: 10px; box-sizing: border-box; }
    .row { display: flex; }
    .wide input { width: 200px; }
    .narrow { width: 120px; }
    .narrow input { width: 200px; flex: none; }
    .foot { height: 40px; overflow: hidden; }
    .foot button { margin-top: 24px; height: 30px; }
    .foot.scrolls { overflow: hidden auto; }`;
  await withPage(t, { width: 400, height: 300 }, html, css, async (page) => {
    assert.deepEqual(await outOfBounds(page), [
      'input crosses the edge of div.row.narrow in div.card (208 px wide from 0 in 120)',
      'button «Last ned» is cut off by div.foot (14 px at its foot)',
    ]);
  });
});
