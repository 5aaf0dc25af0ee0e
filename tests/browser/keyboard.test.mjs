// Every page by keyboard alone: Tab reaches every control in reading order, each showing that it
// has the focus; each group of radios is one Tab stop whose arrow keys move the choice (or, in the
// model table, the focus); and on each page a control chosen for it does its work on Enter or
// Space, and Escape closes what it opened, with the focus back where it was (the talk-key capture
// also on the low-level recorder's Escape).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { hasChromium, startKvisla, until } from './lib/kvisla.mjs';
import { env, seedRows, seedStats } from './lib/history_seed.mjs';
import { fixedNow, ids } from './lib/meeting_seed.mjs';
import { pages, seed, show } from './lib/pages.mjs';

// Marks each control a keyboard user must reach with its place in reading (document) order. A
// group of radios with one stop (roving focus, or native radios of one name) counts once.
const markControls = (page) =>
  page.evaluate(() => {
    const selector = 'a[href], button, input:not([type="hidden"]), select, textarea, [tabindex]';
    const all = [...document.querySelectorAll(selector)].filter((el) => {
      if (el.matches(':disabled') || el.closest('[inert], [aria-hidden="true"]')) return false;
      if (el.tabIndex < 0) return false;
      return el.checkVisibility({ visibilityProperty: true, opacityProperty: false });
    });
    const groups = new Map();
    let n = 0;
    for (const el of all) {
      const group = el.matches('input[type="radio"]') ? `radio:${el.name}` : null;
      if (group && groups.has(group)) {
        el.dataset.kbd = groups.get(group);
        continue;
      }
      el.dataset.kbd = String(n);
      if (group) groups.set(group, String(n));
      n++;
    }
    return n;
  });

// How each marked control and what draws its focus look: the control with its pseudo-elements
// and what it holds, the siblings after it (a hidden input's drawn track) and its nearest
// ancestors (a row ringed while its button has the focus), by the properties a focus indicator
// changes: outline, shadow, border, background, colour, underline. Kept on the page, taken while
// nothing has the focus.
const lookOf = () => {
  window.kbdLook = (el) => {
    const nodes = [el, ...el.querySelectorAll('*')].slice(0, 24);
    for (let s = el.nextElementSibling; s && nodes.length < 32; s = s.nextElementSibling) nodes.push(s, ...s.querySelectorAll('*'));
    for (let a = el.parentElement, n = 0; a && a !== document.body && n < 3; a = a.parentElement, n++) nodes.push(a);
    const look = (st) => {
      const ring = st.outlineStyle !== 'none' && parseFloat(st.outlineWidth) > 0 ? `${st.outlineStyle} ${st.outlineWidth} ${st.outlineColor} ${st.outlineOffset}` : '';
      const border = ['Top', 'Right', 'Bottom', 'Left'].map((side) => (parseFloat(st[`border${side}Width`]) > 0 && st[`border${side}Style`] !== 'none' ? st[`border${side}Color`] : '')).join(',');
      return [ring, st.boxShadow, border, st.backgroundColor, st.color, st.textDecorationLine].join('|');
    };
    return nodes.map((n) => [look(getComputedStyle(n)), ...['::before', '::after'].map((p) => {
      const st = getComputedStyle(n, p);
      return st.content === 'none' ? '' : look(st);
    })].join('/')).join(';');
  };
  window.kbdLooks = new Map([...document.querySelectorAll('[data-kbd]')].map((el) => [el, window.kbdLook(el)]));
};

// Where the focus is, and whether anything shows it there: once transitions have run, the focused
// control or what draws its focus looks other than it did without the focus.
const describeFocus = (page) =>
  page.evaluate(async () => {
    const el = document.activeElement;
    if (!el || el === document.body) return null;
    await Promise.all(document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity).map((a) => a.finished.catch(() => {})));
    const before = window.kbdLooks?.get(el);
    return {
      kbd: el.dataset.kbd ?? null,
      what: `${el.tagName.toLowerCase()}${el.className ? '.' + String(el.className).split(' ')[0] : ''} «${(el.getAttribute('aria-label') ?? el.textContent ?? '').trim().slice(0, 30)}»`,
      shown: before === undefined || window.kbdLook(el) !== before,
    };
  });

// Tabs twice round the page and returns one round, from the first control in reading order to
// just before it comes again (Tab starts wherever the focus or the last click was).
async function tabThrough(page, count) {
  const all = [];
  for (let i = 0; i < 2 * count + 40; i++) {
    await page.keyboard.press('Tab');
    const at = await describeFocus(page);
    if (at !== null) all.push(at);
  }
  const start = all.findIndex((s) => s.kbd === '0');
  if (start < 0) return all;
  const next = all.findIndex((s, i) => i > start && s.kbd === '0');
  return all.slice(start, next < 0 ? undefined : next);
}

// Tabs until the focus is on `selector`, as a user would reach it.
async function tabTo(page, selector) {
  for (let i = 0; i < 200; i++) {
    await page.keyboard.press('Tab');
    if (await page.evaluate((s) => document.activeElement?.matches(s) ?? false, selector)) return;
  }
  throw new Error(`Tab never reached ${selector}`);
}

const focusedMatches = (page, selector) => page.evaluate((s) => document.activeElement?.matches(s) ?? false, selector);

// Each shown group of radios: one Tab stop, and an arrow key moves from it to another option of
// the group, chosen with it (the model table moves only the focus, since a choice there may start
// a download); the other arrow goes back.
async function radioFaults(page) {
  const groups = await page.evaluate(() => {
    const open = (el) => !el.matches(':disabled, [aria-disabled="true"]') && !el.closest('[inert], [aria-hidden="true"]') &&
      el.checkVisibility({ visibilityProperty: true, opacityProperty: false });
    return [...document.querySelectorAll('[role="radiogroup"]')].map((g, i) => {
      g.dataset.kbdGroup = String(i);
      const radios = [...g.querySelectorAll('[role="radio"]')].filter((r) => r.closest('[role="radiogroup"]') === g && open(r));
      return { i, label: g.getAttribute('aria-label') ?? g.className, radios: radios.length, stops: radios.filter((r) => r.tabIndex >= 0).length };
    }).filter((g) => g.radios > 1);
  });
  const faults = [];
  for (const g of groups) {
    if (g.stops !== 1) {
      faults.push(`the radios «${g.label}» are ${g.stops} Tab stops`);
      continue;
    }
    const group = `[data-kbd-group="${g.i}"]`;
    // The element itself: a locator would find the next stop once the arrow has moved it.
    const stop = await page.locator(`${group} [role="radio"][tabindex="0"]`).first().elementHandle();
    await stop.focus();
    await stop.evaluate((el) => (el.dataset.kbdFrom = ''));
    await page.keyboard.press('ArrowDown');
    const after = await page.evaluate((sel) => {
      const el = document.activeElement;
      return { moved: el?.closest(sel) !== null && el?.getAttribute('role') === 'radio' && !('kbdFrom' in el.dataset), checked: el?.getAttribute('aria-checked') === 'true', table: el?.closest('.mdl-list') !== null };
    }, group);
    await stop.evaluate((el) => delete el.dataset.kbdFrom);
    if (!after.moved) faults.push(`ArrowDown does not move within the radios «${g.label}»`);
    else if (!after.table && !after.checked) faults.push(`ArrowDown moves the focus but not the choice in the radios «${g.label}»`);
    await page.keyboard.press('ArrowUp');
  }
  return faults;
}

// Per page: the control to reach, the key that works it, what shows that it did, and what
// Escape closes (with the focus back on the control).
const acts = {
  hjem: { control: '[data-page="hjem"] input[type="search"], [data-page="hjem"] .h-search input', key: 'Space', done: async (page) => (await page.evaluate(() => document.activeElement?.value)) === ' ' },
  moter: { control: `[data-row-id="${ids.done}"] button.mt-row-title`, key: 'Enter', done: (page) => page.locator('[data-page="moter"][data-view="mote"]').count().then((n) => n === 1),
    lands: '[data-testid="meeting-heading"]',
    escape: { closed: (page) => page.locator('[data-page="moter"][data-view="list"]').count().then((n) => n === 1), focus: `[data-row-id="${ids.done}"] button.mt-row-title` } },
  notater: { control: '[data-testid="notes-new"]', key: 'Space', done: async (page) => (await page.locator('[data-testid="notes-list"] button.n-row').count()) >= 2 },
  // The talk key's capture, on the low-level recorder (the default): Escape ends it quietly as the
  // page hears it, and as the recorder's own hook hears it.
  'innstillinger-snakk': { control: '[data-testid="talk-key-change"]', key: 'Enter', done: (page) => page.locator('.in-keycaps-live').count().then((n) => n === 1),
    escape: { closed: (page) => page.locator('.in-keycaps-live').count().then((n) => n === 0), focus: '[data-testid="talk-key-change"]', quiet: true },
    recorderEscape: true },
  'innstillinger-generelt': { control: '[data-page="innstillinger"] [role="switch"]', key: 'Space', before: (page) => page.evaluate(() => document.activeElement.checked),
    done: async (page, before) => (await page.evaluate(() => document.activeElement.checked)) !== before },
  'avansert-general': { control: '.adv[data-section="general"] .adv-select-button', key: 'Enter', done: (page) => page.locator('.adv-select-list').count().then((n) => n === 1),
    escape: { closed: (page) => page.locator('.adv-select-list').count().then((n) => n === 0), focus: '.adv[data-section="general"] .adv-select-button' } },
  'avansert-models': { control: '.adv [aria-expanded][aria-label="Forklaring"]', key: 'Enter', done: (page) => page.getByRole('dialog', { name: 'Forklaring' }).count().then((n) => n === 1),
    escape: { closed: (page) => page.getByRole('dialog', { name: 'Forklaring' }).count().then((n) => n === 0), focus: '.adv [aria-expanded][aria-label="Forklaring"]' } },
};

test('every page by keyboard: Tab reaches each control in reading order, Enter and Space act, Escape closes', { timeout: 300_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ env: env(), seed });
  try {
    const page = k.page;
    seedRows(k.dataDir, 3);
    seedStats(k.dataDir);
    await page.clock.install({ time: fixedNow });
    const faults = [];
    for (const p of pages) {
      await show(k, p);
      const count = await markControls(page);
      await page.evaluate(() => document.activeElement?.blur());
      await page.evaluate(lookOf);
      // Where the page stood when its controls were marked, for a fault's line.
      const shown = await page.evaluate(() => `${location.hash}, view ${document.querySelector('[data-page]')?.getAttribute('data-view') ?? 'none'}`);
      const stops = await tabThrough(page, count);
      const reached = new Set(stops.map((s) => s.kbd));
      const missed = await page.evaluate((seen) => [...document.querySelectorAll('[data-kbd]')]
        .filter((el) => !seen.includes(el.dataset.kbd))
        .map((el) => `${el.tagName.toLowerCase()}.${String(el.className).split(' ')[0]} «${(el.getAttribute('aria-label') ?? el.textContent ?? '').trim().slice(0, 30)}»`), [...reached]);
      for (const m of missed) faults.push(`${p.name} (${shown}): Tab never reaches ${m}`);
      for (const s of stops.filter((s, i) => !s.shown && stops.findIndex((o) => o.kbd === s.kbd) === i))
        faults.push(`${p.name}: the focus on ${s.what} shows no indicator`);
      const order = stops.filter((s) => s.kbd !== null).map((s) => Number(s.kbd));
      for (let i = 1; i < order.length; i++)
        if (order[i] < order[i - 1]) faults.push(`${p.name}: Tab goes back from ${stops.find((s) => Number(s.kbd) === order[i - 1]).what} to ${stops.find((s) => Number(s.kbd) === order[i]).what}`);

      for (const f of await radioFaults(page)) faults.push(`${p.name}: ${f}`);

      const act = acts[p.name];
      if (!act) continue;
      await show(k, p);
      await page.evaluate(() => document.activeElement?.blur());
      await tabTo(page, act.control);
      const before = act.before ? await act.before(page) : undefined;
      await page.keyboard.press(act.key);
      await until(`${p.name}: ${act.key} on ${act.control}`, () => act.done(page, before), 10_000);
      if (act.lands) await until(`${p.name}: the focus on ${act.lands}`, () => focusedMatches(page, act.lands), 10_000);
      // A refusal said, or a binding sent, where Escape was to end it without a word.
      const loud = async () => (await page.locator('[data-sonner-toast]').count()) > 0 || (await k.calls()).some((c) => c.command === 'change_binding');
      if (act.escape) {
        await page.keyboard.press('Escape');
        await until(`${p.name}: Escape closes`, () => act.escape.closed(page), 10_000);
        await until(`${p.name}: the focus back on ${act.escape.focus}`, () => focusedMatches(page, act.escape.focus), 10_000);
        if (act.escape.quiet && (await loud())) faults.push(`${p.name}: Escape is taken as a key`);
      }
      if (act.recorderEscape) {
        await page.keyboard.press(act.key);
        await until(`${p.name}: ${act.key} again`, () => act.done(page), 10_000);
        // The recorder hears keys through a hook of its own beside the program's.
        await k.desk('GET', '/test/hooked?threads=2');
        await k.desk('POST', '/test/keys', { keys: [{ key: 'escape', down: true }, { key: 'escape', down: false }] });
        await until(`${p.name}: the recorder's Escape closes`, () => act.escape.closed(page), 10_000);
        await until(`${p.name}: the focus back on ${act.escape.focus}`, () => focusedMatches(page, act.escape.focus), 10_000);
        // A refusal would show within moments of the key-up.
        await page.waitForTimeout(300);
        if (await loud()) faults.push(`${p.name}: the recorder's Escape is taken as a key`);
      }
    }
    assert.equal(faults.length, 0, `\n${faults.join('\n')}`);
  } finally {
    await k.stop();
  }
});
