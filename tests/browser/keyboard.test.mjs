// Every page by keyboard alone: Tab reaches every control in reading order, each showing that it
// has the focus; each group of radios is one Tab stop whose arrow keys move the choice (or, in the
// model table, the focus); and on each page a control chosen for it does its work on Enter or
// Space, and Escape closes what it opened, with the focus back where it was (the talk-key capture
// also on the low-level recorder's Escape).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { hasChromium, pauseClockAhead, until } from './lib/kvisla.mjs';
import { ids } from './lib/meeting_seed.mjs';
import { notificationGone, onboardingSteps, onSeveral, pages, raiseNotification, show, showStep, startOnboarding, startSeeded } from './lib/pages.mjs';
import { useScheme } from './lib/page_checks.mjs';
import { contrast, groundOf, pixels } from './lib/pixels.mjs';

// Marks each control a keyboard user must reach with its place in reading (document) order. A
// group of radios with one stop (roving focus, or native radios of one name) counts once.
const markControls = (page) =>
  page.evaluate(() => {
    // A page shown by a change of the hash alone keeps the last one's elements: their marks go.
    for (const el of document.querySelectorAll('[data-kbd]')) delete el.dataset.kbd;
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
  window.kbdWhat = (el) => `${el.tagName.toLowerCase()}${el.className ? '.' + String(el.className).split(' ')[0] : ''} «${(el.getAttribute('aria-label') ?? el.textContent ?? '').trim().slice(0, 30)}»`;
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
  // The look of each control's nearest ancestors alone, to find the one that draws its focus.
  window.kbdAncestor = (a) => window.kbdLook(a).split(';')[0];
  window.kbdAncestors = new Map();
  for (const el of document.querySelectorAll('[data-kbd]'))
    for (let a = el.parentElement, n = 0; a && a !== document.body && n < 3; a = a.parentElement, n++)
      if (!window.kbdAncestors.has(a)) window.kbdAncestors.set(a, window.kbdAncestor(a));
};

// Where the focus is, and whether anything shows it there: once transitions have run, the focused
// control or what draws its focus looks other than it did without the focus. The place of the
// focus (see focusPlace) comes with it, for the measure by pixels.
const describeFocus = (page) =>
  page.evaluate(async () => {
    const el = document.activeElement;
    if (!el || el === document.body) return null;
    // Its look once the focus's transitions have run: run to their end at once.
    for (const a of document.getAnimations()) if (a.effect?.getTiming().iterations !== Infinity) a.finish();
    const before = window.kbdLooks?.get(el);
    return {
      kbd: el.dataset.kbd ?? null,
      what: window.kbdWhat(el),
      shown: before === undefined || window.kbdLook(el) !== before,
      // Which of its nearest ancestors (1 the parent) draw a part of its focus.
      ring: [1, 2, 3].filter((level) => {
        let a = el;
        for (let n = 0; n < level && a; n++) a = a.parentElement;
        const unfocused = a && a !== document.body ? window.kbdAncestors?.get(a) : undefined;
        return unfocused !== undefined && window.kbdAncestor(a) !== unfocused;
      }),
    };
  });

// Tabs round the page and returns one round, from the first control in reading order to just
// before it comes again (Tab starts wherever the focus or the last click was, so it first goes on
// to the first control); the focus is on the first control again at the end.
async function tabThrough(page, count) {
  const all = [];
  let start = -1;
  for (let i = 0; i < 2 * count + 40; i++) {
    await page.keyboard.press('Tab');
    const at = await describeFocus(page);
    if (at === null) continue;
    if (at.kbd === '0') {
      if (start >= 0) return all.slice(start);
      start = all.length;
    }
    all.push(at);
  }
  return start < 0 ? all : all.slice(start);
}

// Where a control's focus shows: the control (or the track an invisible input stands over) and
// the ancestors that changed their look with its focus as Tab first reached it (a ringed row),
// with room round them for a ring drawn outside; and the control's own box, whose edge the
// indicator must match.
const focusPlace = (page, stop, bring = false) =>
  page.evaluate(([kbd, ring, what, bring]) => {
    let el = document.querySelector(`[data-kbd="${kbd}"]`);
    // A control the page has drawn anew since it was marked (a part of it rendered again) is known
    // by what it is, where it alone is so.
    if (!el && window.kbdWhat) {
      const anew = [...document.querySelectorAll('a[href], button, input, select, textarea, [tabindex]')].filter((e) => !e.dataset.kbd && window.kbdWhat(e) === what);
      if (anew.length === 1) [el] = anew;
      if (el) el.dataset.kbd = kbd;
    }
    if (!el) return null;
    if (bring) el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    // The look the focus settles in: its transitions run to their end at once.
    for (const a of document.getAnimations()) if (a instanceof CSSTransition) a.finish();
    const drawn = el.matches('input') && getComputedStyle(el).opacity === '0' && el.nextElementSibling ? el.nextElementSibling : el;
    const parts = [drawn];
    for (let a = el.parentElement, level = 1; a && a !== document.body && level <= 3; a = a.parentElement, level++) if (ring.includes(level)) parts.push(a);
    const rects = parts.map((p) => p.getBoundingClientRect());
    const own = rects[0];
    const x = Math.min(...rects.map((r) => r.left)) - 6;
    const y = Math.min(...rects.map((r) => r.top)) - 6;
    return {
      area: { x, y, width: Math.max(...rects.map((r) => r.right)) + 6 - x, height: Math.max(...rects.map((r) => r.bottom)) + 6 - y },
      own: { x: own.left, y: own.top, width: own.width, height: own.height },
      focused: document.activeElement === el,
    };
  }, [stop.kbd, stop.ring, stop.what, bring]);

// The part of a picture that shows `area` (both in page coordinates).
function partOf(shot, area) {
  const x = Math.max(shot.x, Math.floor(area.x));
  const y = Math.max(shot.y, Math.floor(area.y));
  const width = Math.min(shot.x + shot.width, Math.ceil(area.x + area.width)) - x;
  const height = Math.min(shot.y + shot.height, Math.ceil(area.y + area.height)) - y;
  return width > 0 && height > 0 ? { ...shot, x, y, width, height } : null;
}

const bounds = (areas) => {
  const x = Math.min(...areas.map((r) => r.x));
  const y = Math.min(...areas.map((r) => r.y));
  return { x, y, width: Math.max(...areas.map((r) => r.x + r.width)) - x, height: Math.max(...areas.map((r) => r.y + r.height)) - y };
};
const size = (r) => r.width * r.height;

// How many pixels of the place of the focus changed by 3:1 between the control without the focus
// (`unlit`) and with it (`lit`), the two pictures lined up on the control where it moved between
// them. A control that grows with the focus (a search field opening) grows over what it stood on.
function changedBy(unlit, lit) {
  const dx = lit.place.own.x - unlit.place.own.x;
  const dy = lit.place.own.y - unlit.place.own.y;
  const was = unlit.shot;
  const ground = groundOf(was);
  let changed = 0;
  const now = lit.shot;
  for (let py = now.y; py < now.y + now.height; py++)
    for (let px = now.x; px < now.x + now.width; px++) {
      const ox = px - dx;
      const oy = py - dy;
      const before = ox < was.x || oy < was.y || ox >= was.x + was.width || oy >= was.y + was.height ? ground : was.at(ox, oy);
      if (contrast(now.at(px, py), before) >= 3) changed++;
    }
  return changed;
}

// Tabs once more round the `stops` of a round already taken, and measures each focus by the pixels
// on the screen: each control is pictured while the one before it has the focus, and again once
// Tab has brought the focus to it; the pixels that changed by 3:1 or more must add up to at least
// the control's edge (its width and height twice). An outline in the card's own colour changes
// none. One picture serves the control that has the focus and the one Tab reaches next where both
// are in sight and near. Each control is measured where Tab really lands on it: past the last
// control the focus leaves the page before it comes to the first again, and a control Tab reached
// without a mark (in no count) is passed by; a control whose focus could not be pictured is a fault.
async function focusFaults(page, stops) {
  const faults = [];
  const view = page.viewportSize();
  const fits = (p) => p && p.area.x >= 0 && p.area.y >= 0 && p.area.x + p.area.width <= view.width && p.area.y + p.area.height <= view.height;
  const marked = stops.filter((s) => s.kbd !== null);
  if (marked.length === 0) return faults;
  // From the control that has the focus (the first, where the round left it) on to the first again.
  const onFirst = (await focusPlace(page, marked[0]))?.focused;
  const order = onFirst ? [...marked.slice(1), marked[0]] : marked;
  // The control Tab reaches next, pictured without the focus (brought into sight as Tab would); the
  // only control of a page has it still, and is left by Tab first.
  const unlitOf = async (stop) => {
    if ((await focusPlace(page, stop))?.focused) await page.keyboard.press('Tab');
    const place = await focusPlace(page, stop, !fits(await focusPlace(page, stop)));
    const shot = place && (await pixels(page, place.area));
    return shot ? { place, shot } : null;
  };
  let unlit = await unlitOf(order[0]);
  for (let i = 0; i < order.length; i++) {
    const stop = order[i];
    let lit = null;
    const landed = [];
    for (let presses = 0; presses < 6 && !lit; presses++) {
      await page.keyboard.press('Tab');
      const now = await focusPlace(page, stop);
      if (now?.focused) lit = now;
      else landed.push(await page.evaluate(() => (document.activeElement && document.activeElement !== document.body ? `${document.activeElement.dataset.kbd ?? '-'}:${window.kbdWhat(document.activeElement)}` : 'nothing')));
    }
    if (!lit) {
      // Where Tab went instead, each control by its mark ('-' for one marked nowhere: drawn since).
      const from = i > 0 ? `${order[i - 1].kbd}:${order[i - 1].what}` : 'where the round began';
      faults.push(`Tab does not come to ${stop.kbd}:${stop.what} again (from ${from} it lands on ${landed.join(', ')})`);
      break;
    }
    const next = order[i + 1];
    const coming = next ? await focusPlace(page, next) : null;
    const areas = [lit.area, fits(coming) ? coming.area : null].filter(Boolean);
    // One picture of both where it costs less than two.
    const together = areas.length === 2 && size(bounds(areas)) <= 2 * (size(areas[0]) + size(areas[1]));
    // One after the other: the browser's captures of two parts at once mix them up.
    const shots = [];
    for (const r of together ? [bounds(areas)] : areas) shots.push(await pixels(page, r));
    const shot = shots[0] && partOf(shots[0], lit.area);
    if (!unlit || !shot) faults.push(`the focus on ${stop.what} could not be pictured`);
    else {
      const changed = changedBy(unlit, { place: lit, shot });
      const edge = Math.round(2 * (lit.own.width + lit.own.height));
      if (changed < edge) faults.push(`the focus on ${stop.what} changes ${changed} pixels by 3:1, less than its edge of ${edge}`);
    }
    if (!next) break;
    const part = fits(coming) && shots.at(-1) && partOf(shots.at(-1), coming.area);
    unlit = part ? { place: coming, shot: part } : await unlitOf(next);
  }
  return faults;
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

// The pages, the notification and the onboarding steps, each on kvislas of their own, side by side.
describe('every page and onboarding step by keyboard', { concurrency: true }, () => {
  test('every page by keyboard: Tab reaches each control in reading order, Enter and Space act, Escape closes', { timeout: 300_000 }, async (t) => {
    if (!hasChromium()) return t.skip('no Chromium');
    // Each page's faults, told in the pages' order whichever tab checked it.
    const faultsOf = new Map(pages.map((p) => [p, []]));
    // The home page's notices turn over on a timer, each with controls of its own: with reduced
    // motion they stand still, so that the controls a round of Tab found are those it measures.
    const start = () => startSeeded(t, 3, { media: { reducedMotion: 'reduce' } });
    await onSeveral(pages, start, async (k, p) => {
      const page = k.page;
      const faults = faultsOf.get(p);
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

      // The focus by its pixels, in both schemes (switched in place), from the first control on.
      for (const scheme of ['light', 'dark']) {
        if (scheme === 'dark') await useScheme(page, 'dark');
        for (const f of await focusFaults(page, stops)) faults.push(`${p.name}, ${scheme}: ${f}`);
      }
      await useScheme(page, 'light');

      for (const f of await radioFaults(page)) faults.push(`${p.name}: ${f}`);

      const act = acts[p.name];
      if (!act) return;
      await show(k, p);
      await page.evaluate(() => document.activeElement?.blur());
      await tabTo(page, act.control);
      const before = act.before ? await act.before(page) : undefined;
      await page.keyboard.press(act.key);
      await until(t, `${p.name}: ${act.key} on ${act.control}`, () => act.done(page, before));
      if (act.lands) await until(t, `${p.name}: the focus on ${act.lands}`, () => focusedMatches(page, act.lands));
      // A refusal said, or a binding sent, where Escape was to end it without a word.
      const loud = async () => (await page.locator('[data-sonner-toast]').count()) > 0 || (await k.calls()).some((c) => c.command === 'change_binding');
      if (act.escape) {
        await page.keyboard.press('Escape');
        await until(t, `${p.name}: Escape closes`, () => act.escape.closed(page));
        await until(t, `${p.name}: the focus back on ${act.escape.focus}`, () => focusedMatches(page, act.escape.focus));
        if (act.escape.quiet && (await loud())) faults.push(`${p.name}: Escape is taken as a key`);
      }
      if (act.recorderEscape) {
        await page.keyboard.press(act.key);
        await until(t, `${p.name}: ${act.key} again`, () => act.done(page));
        // The recorder hears keys through a hook of its own beside the program's.
        await k.desk('GET', '/test/hooked?threads=2');
        await k.desk('POST', '/test/keys', { keys: [{ key: 'escape', down: true }, { key: 'escape', down: false }] });
        await until(t, `${p.name}: the recorder's Escape closes`, () => act.escape.closed(page));
        await until(t, `${p.name}: the focus back on ${act.escape.focus}`, () => focusedMatches(page, act.escape.focus));
        // A refusal would show within moments of the key-up.
        await page.waitForTimeout(300);
        if (await loud()) faults.push(`${p.name}: the recorder's Escape is taken as a key`);
      }
    });
    const faults = [...faultsOf.values()].flat();
    assert.equal(faults.length, 0, `\n${faults.join('\n')}`);
  });

  // A notification in each scheme: drawn in the scheme of the page around it, and its focus seen by
  // its pixels as every control's is.
  test('a notification follows the scheme and shows the focus when Tab reaches it', { timeout: 120_000 }, async (t) => {
    if (!hasChromium()) return t.skip('no Chromium');
    const k = await startSeeded(t, 3);
    try {
      const page = k.page;
      await show(k, pages.find((p) => p.name === 'hjem'));
      const faults = [];
      for (const scheme of ['light', 'dark']) {
        await useScheme(page, scheme);
        await raiseNotification(k);
        // The page's own background and the notification's, by their lightness.
        const [pageLight, toastLight] = await page.evaluate(() => {
          const light = (el) => {
            const [r, g, b] = getComputedStyle(el).backgroundColor.match(/\d+(\.\d+)?/g).map(Number);
            return (r + g + b) / 3 > 128;
          };
          return [light(document.querySelector('.m-main') ?? document.body) || document.documentElement.dataset.scheme === 'light', light(document.querySelector('[data-sonner-toast]'))];
        });
        if (pageLight !== toastLight) faults.push(`${scheme}: the notification is ${toastLight ? 'light' : 'dark'} on a ${pageLight ? 'light' : 'dark'} page`);
        // Reached by Tab, then pictured with the focus just before it and on it.
        await markControls(page);
        await page.evaluate(() => document.activeElement?.blur());
        await tabTo(page, '[data-sonner-toast]');
        await page.evaluate(() => (document.activeElement.dataset.kbd = 'toast'));
        const stop = { kbd: 'toast', ring: [], what: 'the notification' };
        await page.keyboard.press('Shift+Tab');
        const before = await page.evaluate(() => document.activeElement?.dataset.kbd);
        const place = await focusPlace(page, stop);
        const unlit = { place, shot: await pixels(page, place.area) };
        await page.keyboard.press('Tab');
        const lit = await focusPlace(page, stop);
        if (!lit.focused) faults.push(`${scheme}: Tab does not come back to the notification`);
        const changed = changedBy(unlit, { place: lit, shot: await pixels(page, lit.area) });
        const edge = Math.round(2 * (lit.own.width + lit.own.height));
        if (changed < edge) faults.push(`${scheme}: the focus on the notification changes ${changed} pixels by 3:1, less than its edge of ${edge}`);
        // Onward, past the page's end, Tab goes round to the first control: not back to the one
        // before the notification.
        const onward = [];
        for (let presses = 0; presses < 3 && onward.at(-1) !== '0'; presses++) {
          await page.keyboard.press('Tab');
          onward.push(await page.evaluate(() => (document.activeElement === document.body ? 'nothing' : (document.activeElement?.dataset.kbd ?? '-'))));
        }
        if (onward.includes(before)) faults.push(`${scheme}: Tab from the notification goes back to the control before it`);
        else if (onward.at(-1) !== '0') faults.push(`${scheme}: Tab from the notification does not come round to the first control (it lands on ${onward.join(', ')})`);
        await notificationGone(k);
      }
      assert.deepEqual(faults, []);
    } finally {
      await k.stop();
    }
  });

  test('every onboarding step by keyboard: each focus seen by its pixels in both schemes', { timeout: 120_000 }, async (t) => {
    if (!hasChromium()) return t.skip('no Chromium');
    const faultsOf = new Map(onboardingSteps.map((step) => [step, []]));
    const start = async () => {
      const k = await startOnboarding(t);
      await k.page.emulateMedia({ reducedMotion: 'reduce' });
      await k.page.clock.install();
      return k;
    };
    await onSeveral(onboardingSteps, start, async (k, step) => {
      const page = k.page;
      const faults = faultsOf.get(step);
      await useScheme(page, 'light');
      // The model step's downloads fail here (no model hub to reach), each telling so by a
      // notification at the page's end, which Tab must pass through and on. They run out on the
      // page's clock, held while the round goes: the downloads are let start once it is.
      const told = step === 'modeller';
      let letStart;
      if (told) {
        const started = new Promise((resolve) => (letStart = resolve));
        await page.route('**/__kvisla/invoke/download_model', async (route) => {
          await started;
          await route.continue();
        });
      }
      await showStep(k, step);
      if (told) {
        await pauseClockAhead(page);
        letStart();
        await until(t, `${step}: every download failed and told`, async () => {
          await page.clock.runFor(100);
          return page.evaluate(() => {
            const rows = [...document.querySelectorAll('.ob-row')];
            const failed = rows.filter((r) => r.dataset.status === 'failed' && r.dataset.id !== 'finpuss').length;
            const busy = rows.some((r) => ['downloading', 'waiting', 'verifying'].includes(r.dataset.status));
            return rows.length > 0 && !busy && failed > 0 && document.querySelectorAll('[data-sonner-toast]').length === Math.min(failed, 3);
          });
        }, 100);
      }
      const count = await markControls(page);
      await page.evaluate(() => document.activeElement?.blur());
      await page.evaluate(lookOf);
      const stops = await tabThrough(page, count);
      for (const s of stops.filter((s, i) => !s.shown && stops.findIndex((o) => o.kbd === s.kbd) === i)) faults.push(`${step}: the focus on ${s.what} shows no indicator`);
      for (const scheme of ['light', 'dark']) {
        if (scheme === 'dark') await useScheme(page, 'dark');
        for (const f of await focusFaults(page, stops)) faults.push(`${step}, ${scheme}: ${f}`);
      }
      if (told) {
        if (!stops.some((s) => s.what.startsWith('li.m-toast'))) faults.push(`${step}: Tab never reaches the notification`);
        await page.unroute('**/__kvisla/invoke/download_model');
        await page.clock.resume();
      }
    });
    const faults = [...faultsOf.values()].flat();
    assert.equal(faults.length, 0, `\n${faults.join('\n')}`);
  });
});
