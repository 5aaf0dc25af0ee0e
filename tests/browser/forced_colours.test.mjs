// Every page and onboarding step under forced colours (the desktop's high-contrast mode), where the
// browser replaces the page's colours with a few system colours and drops its backgrounds and
// shadows: each control still shows on the screen, each switch shows whether it is on, and the
// chosen tab, segment, page or option shows that it is chosen by more than the weight of its text.
// Judged by the pixels on the screen; each page leaves a screenshot (forced-<page>.png).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { hasChromium, startKvisla } from './lib/kvisla.mjs';
import { env, seedRows, seedStats } from './lib/history_seed.mjs';
import { fixedNow } from './lib/meeting_seed.mjs';
import { pages, seed, settled, show } from './lib/pages.mjs';
import { contrast, groundOf, pixels } from './lib/pixels.mjs';

// Marks what is checked: every control in sight (its drawn part: a switch's track beside its
// hidden input), the switches, and each chosen item with an unchosen one of its group.
const mark = (page) =>
  page.evaluate(() => {
    for (const el of document.querySelectorAll('[data-fc]')) delete el.dataset.fc;
    const shown = (el) => !el.closest('[inert], [aria-hidden="true"], [hidden]') && el.checkVisibility({ visibilityProperty: true, opacityProperty: false });
    // A control drawn by something else: an input made transparent over its drawn track.
    const drawnOf = (el) => (el.matches('input') && getComputedStyle(el).opacity === '0' && el.nextElementSibling ? el.nextElementSibling : el);
    const name = (el) => `${el.tagName.toLowerCase()}${el.classList[0] ? '.' + el.classList[0] : ''} «${(el.getAttribute('aria-label') ?? el.textContent ?? '').trim().slice(0, 30)}»`;
    let n = 0;
    const controls = [];
    const selector = 'a[href], button, input:not([type="hidden"]), select, textarea, [role="switch"], [role="tab"], [role="radio"], [role="option"], [role="checkbox"]';
    for (const el of document.querySelectorAll(selector)) {
      const drawn = drawnOf(el);
      if (!shown(el) && !(drawn !== el && shown(drawn))) continue;
      if (el.matches(':disabled')) continue;
      const id = String(n++);
      drawn.dataset.fc = id;
      const isSwitch = el.matches('[role="switch"], input[type="checkbox"]');
      controls.push({ id, what: name(el), isSwitch, native: el.matches('input'), text: drawn.textContent.trim() !== '' });
      if (isSwitch) el.dataset.fcSwitch = id;
    }
    // Chosen items and an unchosen peer: the same kind of item in the same group.
    const chosen = [];
    const kinds = [
      ['[role="radio"]', 'aria-checked'], ['[role="tab"]', 'aria-selected'], ['[role="option"]', 'aria-selected'],
      ['[aria-current]', 'aria-current'], ['[aria-pressed]', 'aria-pressed'],
    ];
    for (const [sel, attr] of kinds) {
      for (const el of document.querySelectorAll(sel)) {
        const value = el.getAttribute(attr);
        if (value === 'false' || value === null || !shown(el) || el.matches(':disabled')) continue;
        const group = el.closest('[role="radiogroup"], [role="tablist"], [role="listbox"], ul, ol, nav') ?? el.parentElement;
        const unchosen = (o) => o !== el && shown(o) && o.getAttribute('role') === el.getAttribute('role') && [null, '', 'false'].includes(o.getAttribute(attr));
        const peers = [...group.querySelectorAll(el.tagName)].filter(unchosen);
        // Best an item of the same classes but for the one that marks the choice.
        const plain = (o) => [...o.classList].filter((c) => !/-(on|active|current|chosen|valgt)$/.test(c)).join(' ');
        const other = peers.find((o) => plain(o) === plain(el)) ?? peers[0];
        if (!other) continue;
        chosen.push({ what: name(el), el: el.dataset.fc ?? null, peer: other.dataset.fc ?? null });
      }
    }
    return { controls, chosen };
  });

const boxOf = (page, id) => page.evaluate((id) => {
  const el = document.querySelector(`[data-fc="${id}"]`);
  el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  const b = el.getBoundingClientRect();
  return { x: b.x, y: b.y, width: b.width, height: b.height };
}, id);

const grow = (r, by) => ({ x: r.x - by, y: r.y - by, width: r.width + 2 * by, height: r.height + 2 * by });
const inside = (r, px, py) => px >= r.x && px < r.x + r.width && py >= r.y && py < r.y + r.height;

// The pixels of a box (and a margin round it, where rings and outlines lie) that stand out from
// what the box stands on by 3:1, leaving out its text and pictures.
function marks(shot, box, masks = []) {
  const ground = groundOf(shot);
  let count = 0;
  for (let py = shot.y; py < shot.y + shot.height; py++)
    for (let px = shot.x; px < shot.x + shot.width; px++) {
      if (masks.some((m) => inside(m, px, py))) continue;
      if (contrast(shot.at(px, py), ground) >= 3) count++;
    }
  return { count, ring: box.width + box.height };
}

async function forcedFaults(page) {
  const faults = [];
  const { controls, chosen } = await mark(page);
  for (const c of controls) {
    const box = await boxOf(page, c.id);
    const shot = await pixels(page, grow(box, 3));
    if (!shot) continue;
    // A control that says what it is in words shows by its text; one without words must draw
    // itself (a switch's track, an icon, a dot).
    const seen = marks(shot, box);
    if (!c.text && seen.count < Math.min(seen.ring, 10)) faults.push(`${c.what} does not show (${seen.count} pixels stand out)`);
    if (!c.isSwitch) continue;
    // Its state: the same switch on and off must look different. A native one flips its own
    // checked state (no change reaches the back end); one of its own is clicked and clicked back.
    const flip = () => page.evaluate((id) => {
      const el = document.querySelector(`[data-fc-switch="${id}"]`);
      if (el.matches('input')) el.checked = !el.checked;
      else el.click();
    }, c.id);
    await flip();
    await page.waitForFunction(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true)))));
    await settled(page);
    const other = await pixels(page, grow(box, 3));
    await flip();
    await settled(page);
    let changed = 0;
    for (let py = shot.y; py < shot.y + shot.height; py++)
      for (let px = shot.x; px < shot.x + shot.width; px++) if (contrast(shot.at(px, py), other.at(px, py)) >= 3) changed++;
    if (changed < 30) faults.push(`${c.what}: on and off look the same (${changed} pixels differ)`);
  }
  for (const c of chosen) {
    if (c.el === null || c.peer === null) continue;
    const [a, b] = [await boxOf(page, c.el), await boxOf(page, c.peer)];
    const [sa, sb] = [await pixels(page, grow(a, 3)), await pixels(page, grow(b, 3))];
    if (!sa || !sb) continue;
    // What a state must not rely on alone: the items' text and pictures.
    const [ta, tb] = await page.evaluate((ids) => ids.map((id) => {
      const el = document.querySelector(`[data-fc="${id}"]`);
      const boxes = [];
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        if (!n.textContent.trim()) continue;
        const r = document.createRange();
        r.selectNodeContents(n);
        boxes.push(...r.getClientRects());
      }
      for (const p of el.querySelectorAll('svg, img')) boxes.push(p.getBoundingClientRect());
      return boxes.map((q) => ({ x: q.x - 1, y: q.y - 1, width: q.width + 2, height: q.height + 2 }));
    }), [c.el, c.peer]);
    const [fa, fb] = [marks(sa, a, ta), marks(sb, b, tb)];
    if (fa.count - fb.count < fa.ring) faults.push(`${c.what} shows that it is chosen only by its text (${fa.count} pixels against ${fb.count} unchosen)`);
  }
  return faults;
}

test('under forced colours every control of every page shows, and so does the state of each switch and chosen item', { timeout: 300_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ env: env(), seed });
  try {
    const page = k.page;
    seedRows(k.dataDir, 4);
    seedStats(k.dataDir);
    await page.clock.install({ time: fixedNow });
    await page.emulateMedia({ forcedColors: 'active', reducedMotion: 'reduce' });
    const faults = [];
    for (const p of pages) {
      await show(k, p);
      await k.screenshot(`forced-${p.name}`);
      for (const f of await forcedFaults(page)) faults.push(`${p.name}: ${f}`);
    }
    assert.equal(faults.length, 0, `\n${faults.join('\n')}`);
  } finally {
    await k.stop();
  }
});

test('under forced colours every onboarding step shows its controls and the state of each', { timeout: 240_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ onboarded: false, env: { KVISL_TEST_DESKTOP: '1', HF_ENDPOINT: 'http://127.0.0.1:9' } });
  try {
    const page = k.page;
    await page.emulateMedia({ forcedColors: 'active', reducedMotion: 'reduce' });
    const faults = [];
    for (const step of ['velkommen', 'tilgang', 'konto', 'modeller', 'prov', 'stil', 'ferdig']) {
      await page.goto(`${k.origin}/?window=main#/onboarding/${step}/1`);
      await page.reload();
      await page.waitForSelector(`[data-screen="flow"][data-step="${step}"]`, { timeout: 20_000 });
      await page.mouse.move(0, 0);
      await settled(page);
      await k.screenshot(`forced-onboarding-${step}`);
      for (const f of await forcedFaults(page)) faults.push(`${step}: ${f}`);
    }
    assert.equal(faults.length, 0, `\n${faults.join('\n')}`);
  } finally {
    await k.stop();
  }
});
