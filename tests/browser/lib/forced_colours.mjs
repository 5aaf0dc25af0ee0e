// Forced colours (the desktop's high-contrast mode), where the browser replaces the page's colours
// with a few system colours and drops its backgrounds and shadows: each control still shows on the
// screen, each switch shows whether it is on by its thumb and its track, the chosen tab, segment,
// page or option shows that it is chosen by more than the weight of its text, and each mark that
// carries meaning (a rating's bars, a meter, a chart) still shows it. Judged by the pixels on the
// screen.
//
//   await useForcedColours(page, true);
//   assert.deepEqual(await forcedFaults(page), []);
import { nextFrame, scrollsEnd, settled } from './pages.mjs';
import { contrast, groundOf, pixels } from './pixels.mjs';

// Forced colours on or off as the desktop turns them: the page's colours change at once, and each
// property with a transition (a switch's track and knob) starts one towards them, which a picture
// taken meanwhile catches half-way. They run to their end before anything is looked at.
export async function useForcedColours(page, on) {
  await page.emulateMedia({ forcedColors: on ? 'active' : 'none' });
  await page.waitForFunction((on) => matchMedia('(forced-colors: active)').matches === on, on);
  await page.evaluate(() => document.getAnimations().filter((a) => a instanceof CSSTransition).forEach((a) => a.finish()));
  await settled(page);
}

// Marks what is checked: every control in sight (its drawn part: a switch's track beside its
// hidden input), the switches, and each chosen item with an unchosen one of its group.
const mark = (page) =>
  page.evaluate(() => {
    for (const el of document.querySelectorAll('[data-fc]')) delete el.dataset.fc;
    for (const el of document.querySelectorAll('[data-fc-switch]')) delete el.dataset.fcSwitch;
    const shown = (el) => !el.closest('[inert], [aria-hidden="true"], [hidden]') && el.checkVisibility({ visibilityProperty: true, opacityProperty: false });
    // A control drawn by something else: an input made transparent over its drawn track.
    const drawnOf = (el) => (el.matches('input') && getComputedStyle(el).opacity === '0' && el.nextElementSibling ? el.nextElementSibling : el);
    // Its name as a screen reader gives it: what aria-labelledby points at, its aria-label, the
    // label it stands in or points at, its text, its title.
    const spoken = (el) => {
      const by = el.getAttribute('aria-labelledby');
      const said = [
        by ? by.split(/\s+/).map((id) => document.getElementById(id)?.textContent ?? '').join(' ') : '',
        el.getAttribute('aria-label') ?? '',
        [...(el.labels ?? [])].map((l) => l.textContent).join(' '),
        el.matches('input, select, textarea') ? '' : el.textContent,
        el.getAttribute('title') ?? '',
      ];
      return (said.find((x) => x.trim() !== '') ?? '').trim().replace(/\s+/g, ' ');
    };
    const name = (el) => `${el.tagName.toLowerCase()}${el.classList[0] ? '.' + el.classList[0] : ''} «${spoken(el).slice(0, 30)}»`;
    let n = 0;
    const controls = [];
    const selector = 'a[href], button, input:not([type="hidden"]), select, textarea, [role="switch"], [role="tab"], [role="radio"], [role="option"], [role="checkbox"]';
    for (const el of document.querySelectorAll(selector)) {
      const drawn = drawnOf(el);
      if (!shown(el) && !(drawn !== el && shown(drawn))) continue;
      const isSwitch = el.matches('[role="switch"], input[type="checkbox"]');
      const disabled = el.matches(':disabled');
      // A disabled control is judged only by whether it looks disabled: a switch of them.
      if (disabled && !isSwitch) continue;
      const id = String(n++);
      drawn.dataset.fc = id;
      controls.push({ id, what: name(el), isSwitch, disabled, on: el.checked === true || el.getAttribute('aria-checked') === 'true', native: el.matches('input'), text: drawn.textContent.trim() !== '' });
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

// What stands over a marked element, where one thing covers it (a bar that sticks to its box's
// foot), as that thing's name; null where the element shows, in its middle or towards a corner
// (a mark drawn over its middle hides it no more than a sticker). What is laid over it transparent
// (a switch's checkbox) draws nothing and hides nothing.
function coverOf(el) {
  const b = el.getBoundingClientRect();
  let cover = null;
  for (const [fx, fy] of [[0.5, 0.5], [0.25, 0.25], [0.75, 0.25], [0.25, 0.75], [0.75, 0.75]]) {
    const top = document.elementsFromPoint(b.x + b.width * fx, b.y + b.height * fy).find((e) => getComputedStyle(e).opacity !== '0');
    if (!top || el.contains(top) || top.contains(el)) return null;
    if (cover && cover !== top) return null;
    cover = top;
  }
  return `${cover.tagName.toLowerCase()}${cover.classList[0] ? '.' + cover.classList[0] : ''}`;
}

// Brought into sight with room round it for a ring drawn outside its box; where it then lies under
// something that sticks to its box's edge, to the middle of its box. Where it comes to rest: a box
// that scrolls smoothly would still be on its way after the call, so it is scrolled at once, and
// the page has heard the scroll end (what follows a scroll, a shadow under a bar, has been drawn).
const boxOf = (page, id, what) => page.evaluate(async ([id, what, cover, scrolling]) => {
  const coverOf = new Function(`return ${cover}`)();
  const scrollsEnd = new Function(`return ${scrolling}`)();
  const el = document.querySelector(`[data-fc="${id}"]`);
  if (!el) throw new Error(`${what}, marked for the check, is no longer in the page`);
  const boxes = [document.scrollingElement];
  for (let a = el.parentElement; a && a !== document.scrollingElement; a = a.parentElement) boxes.push(a);
  await scrollsEnd(boxes, () => {
    el.style.scrollMargin = '4px';
    el.scrollIntoView({ block: 'nearest', inline: 'nearest', behavior: 'instant' });
    el.style.scrollMargin = '';
    if (coverOf(el)) el.scrollIntoView({ block: 'center', inline: 'nearest', behavior: 'instant' });
  });
  const b = el.getBoundingClientRect();
  return { x: b.x, y: b.y, width: b.width, height: b.height };
}, [id, what, coverOf.toString(), scrollsEnd.toString()]);

const grow = (r, by) => ({ x: r.x - by, y: r.y - by, width: r.width + 2 * by, height: r.height + 2 * by });
const inside = (r, px, py) => px >= r.x && px < r.x + r.width && py >= r.y && py < r.y + r.height;

// The pixels of a box (and a margin round it, where rings and outlines lie) that stand out from
// what the box stands on by 3:1, leaving out its text and pictures.
function marks(shot, box, masks = []) {
  const ground = mostOf(shot, masks);
  let count = 0;
  for (let py = shot.y; py < shot.y + shot.height; py++)
    for (let px = shot.x; px < shot.x + shot.width; px++) {
      if (masks.some((m) => inside(m, px, py))) continue;
      if (contrast(shot.at(px, py), ground) >= 3) count++;
    }
  return { count, ring: box.width + box.height };
}

// The colour most of a part shows, its text and pictures left out: what its marks stand on. (Its
// outer edge alone may lie on a border round a group of items, the ground taken for a line.)
function mostOf(shot, masks) {
  const counts = new Map();
  for (let py = shot.y; py < shot.y + shot.height; py++)
    for (let px = shot.x; px < shot.x + shot.width; px++) {
      if (masks.some((m) => inside(m, px, py))) continue;
      const key = shot.at(px, py).join(',');
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
  if (counts.size === 0) return groundOf(shot);
  return [...counts].sort((a, b) => b[1] - a[1])[0][0].split(',').map(Number);
}

// Where each marked element lies now, with the boxes of its text and pictures (which a state must
// not rely on alone), and the part of the window its scrolling boxes let it show in (one that lies
// in the window but scrolled out of its box's sight shows nothing).
const placesOf = (page, ids) => page.evaluate(([ids, cover]) => Object.fromEntries(ids.map((id) => {
  const coverOf = new Function(`return ${cover}`)();
  const el = document.querySelector(`[data-fc="${id}"]`);
  const b = el.getBoundingClientRect();
  let clip = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
  for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) {
    if (getComputedStyle(a).overflow === 'visible') continue;
    const r = a.getBoundingClientRect();
    clip = { left: Math.max(clip.left, r.left), top: Math.max(clip.top, r.top), right: Math.min(clip.right, r.right), bottom: Math.min(clip.bottom, r.bottom) };
  }
  const boxes = [];
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (!n.textContent.trim()) continue;
    const r = document.createRange();
    r.selectNodeContents(n);
    boxes.push(...r.getClientRects());
  }
  for (const p of el.querySelectorAll('svg, img')) boxes.push(p.getBoundingClientRect());
  return [id, {
    covered: coverOf(el),
    box: { x: b.x, y: b.y, width: b.width, height: b.height },
    clip: { x: clip.left, y: clip.top, width: clip.right - clip.left, height: clip.bottom - clip.top },
    // Its text's boxes, kept off its edge: a ring drawn just inside it, where a long name reaches,
    // is no part of the text.
    masks: boxes.map((q) => {
      const x = Math.max(q.x - 1, b.x + 2);
      const y = Math.max(q.y - 1, b.y + 2);
      return { x, y, width: Math.min(q.x + q.width + 1, b.x + b.width - 2) - x, height: Math.min(q.y + q.height + 1, b.y + b.height - 2) - y };
    }),
  }];
})), [ids, coverOf.toString()]);

// Looks at each of `ids` in as few pictures of the window as it takes: what is in sight at once,
// then the next one out of sight scrolled into it, and so on; `judge(id, place, shot)` each once.
async function inSight(page, ids, judge, what) {
  const view = page.viewportSize();
  let left = [...new Set(ids)];
  while (left.length > 0) {
    let places = await placesOf(page, left);
    const fits = (id) => {
      const r = grow(places[id].box, 3);
      const { clip, covered } = places[id];
      return !covered && r.x >= Math.max(0, clip.x) && r.y >= Math.max(0, clip.y) && r.x + r.width <= Math.min(view.width, clip.x + clip.width) && r.y + r.height <= Math.min(view.height, clip.y + clip.height);
    };
    if (!fits(left[0])) {
      await boxOf(page, left[0], what(left[0]));
      places = await placesOf(page, left);
    }
    const now = left.filter(fits);
    // One that does not fit the window even in sight is looked at as far as it shows.
    if (now.length === 0) now.push(left[0]);
    // One picture of the part of the window that holds them all.
    const rects = now.map((id) => grow(places[id].box, 3));
    const x0 = Math.max(0, Math.min(...rects.map((r) => r.x)));
    const y0 = Math.max(0, Math.min(...rects.map((r) => r.y)));
    const shot = await pixels(page, { x: x0, y: y0, width: Math.max(...rects.map((r) => r.x + r.width)) - x0, height: Math.max(...rects.map((r) => r.y + r.height)) - y0 });
    for (const id of now) {
      const r = grow(places[id].box, 3);
      const x = Math.max(0, Math.floor(r.x));
      const y = Math.max(0, Math.floor(r.y));
      const part = { ...shot, x, y, width: Math.min(shot.x + shot.width, Math.ceil(r.x + r.width)) - x, height: Math.min(shot.y + shot.height, Math.ceil(r.y + r.height)) - y };
      if (part.width > 0 && part.height > 0) judge(id, places[id], part);
    }
    left = left.filter((id) => !now.includes(id));
  }
}

// A switch turned (`over`) and back. A native one is turned on the element alone, so no change
// reaches the back end, and held so: the page draws it anew from its own state now and then (a
// poll's answer), which would turn it back before it is looked at. One of the page's own is
// clicked, and counts as turned once it shows the new state and takes clicks again: while its
// change is being stored it takes none, and a click back then would be lost, leaving the setting
// changed for the checks after. Its element is watched for that (the page's change of its
// attributes, or of one round it that disables it) as long as the test runs; false when the page
// took it away meanwhile.
const turn = (page, id, over) =>
  page.evaluate(async ([id, over]) => {
    // The switch shows its new state and takes clicks again.
    const el = document.querySelector(`[data-fc-switch="${id}"]`);
    if (!el) return false;
    if (el.matches('input')) {
      const real = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'checked');
      if (over) {
        // What stood on the element before (the framework's own watch on the state) comes back after.
        const own = Object.getOwnPropertyDescriptor(el, 'checked');
        const held = !el.checked;
        let asked = null;
        real.set.call(el, held);
        Object.defineProperty(el, 'checked', { configurable: true, get: () => held, set: (v) => void (asked = !!v) });
        el.fcLetGo = () => {
          delete el.checked;
          if (own) Object.defineProperty(el, 'checked', own);
          real.set.call(el, asked ?? !held);
        };
      } else {
        el.fcLetGo?.();
        delete el.fcLetGo;
      }
      return true;
    }
    if (over) el.dataset.fcWas = el.getAttribute('aria-checked');
    const want = over ? (was) => was !== el.dataset.fcWas : (was) => was === el.dataset.fcWas;
    const turned = () => want(el.getAttribute('aria-checked')) && !el.matches(':disabled');
    return new Promise((done) => {
      const seen = new MutationObserver(() => {
        if (el.isConnected && !turned()) return;
        seen.disconnect();
        done(el.isConnected);
      });
      seen.observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['aria-checked', 'disabled'] });
      el.click();
      if (turned()) (seen.disconnect(), done(true));
    });
  }, [id, over]);

// Marks that carry meaning without being controls, each with the part that carries it: a rating's
// bars that are on against those that are off, a meter's fill, a chart's line, a level meter's
// bars. The part must stand out from what the mark stands on, and an on part from an off one.
const meaningMarks = [
  { what: 'speed bars', mark: '.mdl-bars', on: '.mdl-bar-on', off: '.mdl-bar:not(.mdl-bar-on)' },
  { what: 'day bars', mark: '.h-bars', on: '.h-bar-fill' },
  { what: 'goal meter', mark: '.h-meter', on: '.h-meter-fill' },
  { what: 'pace bar', mark: '.h-pace-track', on: '.h-pace-fill' },
  { what: 'share bar', mark: '.v-where-bar', on: '.v-where-bar > div' },
  { what: 'insight chart', mark: '.v-chart', on: '.v-line' },
  { what: 'level meter', mark: '.mt-meter', on: '.mt-meter-bar' },
];
// Of each kind, this many in sight are looked at: a table holds dozens alike.
const marksOfAKind = 3;

export async function markFaults(page) {
  const faults = [];
  for (const kind of meaningMarks) {
    const count = await page.evaluate(([sel, on]) => {
      let n = 0;
      for (const el of document.querySelectorAll('[data-fc-mark]')) delete el.dataset.fcMark;
      for (const el of document.querySelectorAll(sel)) {
        const visible = !el.closest('[inert], [aria-hidden="true"]:not(svg, .mdl-bars, .mt-meter), [hidden]') && el.checkVisibility({ visibilityProperty: true }) && el.getBoundingClientRect().width > 0;
        const part = el.querySelector(on);
        if (visible && part && part.getBoundingClientRect().width > 0) el.dataset.fcMark = String(n++);
      }
      return n;
    }, [kind.mark, kind.on]);
    for (let i = 0; i < Math.min(count, marksOfAKind); i++) {
      const rects = await page.evaluate(([i, on, off]) => {
        const el = document.querySelector(`[data-fc-mark="${i}"]`);
        if (!el) return null;
        el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
        const box = (e) => {
          if (!e) return null;
          const r = e.getBoundingClientRect();
          return { x: r.x, y: r.y, width: r.width, height: r.height };
        };
        return { mark: box(el), on: box(el.querySelector(on)), off: off ? box(el.querySelector(off)) : null };
      }, [i, kind.on, kind.off ?? null]);
      const shot = rects && rects.on ? await pixels(page, grow(rects.mark, 3)) : null;
      if (!shot) continue;
      const ground = groundOf(shot);
      // The pixels of a part that stand out, and of how many.
      const standing = (r) => {
        let n = 0;
        let of = 0;
        for (let py = Math.ceil(r.y); py < Math.floor(r.y + r.height); py++)
          for (let px = Math.ceil(r.x); px < Math.floor(r.x + r.width); px++) {
            if (px < shot.x || py < shot.y || px >= shot.x + shot.width || py >= shot.y + shot.height) continue;
            of++;
            if (contrast(shot.at(px, py), ground) >= 3) n++;
          }
        return { n, of: Math.max(of, 1) };
      };
      const on = standing(rects.on);
      if (on.n < Math.min(10, on.of * 0.5)) faults.push(`the ${kind.what} does not show what it tells (${on.n} pixels of its ${kind.on} stand out)`);
      else if (rects.off) {
        // Bars of different heights: an on bar stands out over more of itself than an off one.
        const off = standing(rects.off);
        if (on.n / on.of - off.n / off.of < 0.25) faults.push(`the ${kind.what} do not show which are on (${on.n} of ${on.of} pixels against ${off.n} of ${off.of})`);
      }
    }
  }
  await page.evaluate(() => document.querySelectorAll('[data-fc-mark]').forEach((e) => delete e.dataset.fcMark));
  return faults;
}

// A switch's track shows its extent in either state: along the straight parts of its top and bottom
// edges, past the rounded ends, nearly every column stands out from what it stands on. A thumb that
// moves in a track that is not drawn says nothing of where it could go.
function trackShows(shot, box) {
  const ground = groundOf(shot);
  const from = Math.ceil(box.x + box.height / 2);
  const to = Math.floor(box.x + box.width - box.height / 2);
  if (to - from < 4) return true;
  // An edge of a pixel at a fraction of one lies on two rows, in part on each, or on the one it is
  // snapped to.
  const rows = (edge) => [Math.floor(edge) - 1, Math.floor(edge), Math.floor(edge) + 1];
  const edgeShows = (ys) => {
    let seen = 0;
    for (let px = from; px < to; px++) if (ys.some((py) => py >= shot.y && py < shot.y + shot.height && contrast(shot.at(px, py), ground) >= 3)) seen++;
    return seen >= (to - from) * 0.8;
  };
  return edgeShows(rows(box.y + 0.5)) && edgeShows(rows(box.y + box.height - 0.5));
}

// A switch held as the page would draw it: on and disabled (while its change is stored, or where
// it cannot be changed), and back as it was. The page's own state is left alone: a draw of the
// page meanwhile puts the element back as its state has it.
const holdDisabledOn = (page, id, hold) =>
  page.evaluate(([id, hold]) => {
    const el = document.querySelector(`[data-fc-switch="${id}"]`);
    if (!el) return false;
    const real = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'checked');
    if (hold) {
      el.fcHeld = [real.get.call(el), el.disabled];
      real.set.call(el, true);
      el.disabled = true;
    } else if (el.fcHeld) {
      real.set.call(el, el.fcHeld[0]);
      el.disabled = el.fcHeld[1];
      delete el.fcHeld;
    }
    return true;
  }, [id, hold]);

// A disabled switch that is on must not look like an enabled one: under forced colours the system's
// highlight colour is what marks an enabled control as on, and a disabled one takes the greyed
// text colour instead. Each switch of the page's own (a checkbox) is looked at so, held disabled
// and on, as is each the page shows disabled and on.
async function disabledFaults(page) {
  const faults = [];
  // The highlight as the screen shows it (the system colour may be drawn part see-through over the
  // page's ground): a spot of it laid over the window's corner for a picture.
  await page.evaluate(() => {
    const probe = document.createElement('div');
    probe.dataset.fcProbe = '';
    probe.style.cssText = 'forced-color-adjust: none; background: Highlight; position: fixed; inset: 0 auto auto 0; width: 4px; height: 4px; z-index: 2147483647;';
    document.body.append(probe);
  });
  const spot = await pixels(page, { x: 0, y: 0, width: 4, height: 4 });
  await page.evaluate(() => document.querySelector('[data-fc-probe]')?.remove());
  const highlight = spot.at(1, 1);
  const near = ([r, g, b]) => Math.abs(r - highlight[0]) + Math.abs(g - highlight[1]) + Math.abs(b - highlight[2]) <= 24;
  const { controls } = await mark(page);
  for (const c of controls.filter((s) => s.isSwitch && (s.native || (s.disabled && s.on)))) {
    const box = await boxOf(page, c.id, c.what);
    const held = !c.disabled && (await holdDisabledOn(page, c.id, true));
    await nextFrame(page);
    await page.evaluate(() => document.getAnimations().filter((a) => a instanceof CSSTransition).forEach((a) => a.finish()));
    const shot = await pixels(page, box);
    if (held) await holdDisabledOn(page, c.id, false);
    if (!shot) continue;
    let lit = 0;
    for (let py = shot.y; py < shot.y + shot.height; py++)
      for (let px = shot.x; px < shot.x + shot.width; px++) if (near(shot.at(px, py))) lit++;
    if (lit > shot.width * shot.height * 0.15) faults.push(`${c.what}: disabled and on, it keeps the highlight colour of an enabled one (${lit} of ${shot.width * shot.height} pixels)`);
  }
  await settled(page);
  return faults;
}

export async function forcedFaults(page) {
  const faults = [];
  const { controls, chosen } = await mark(page);
  // A control that says what it is in words shows by its text; one without words must draw
  // itself (a switch's track, an icon, a dot).
  const byId = new Map(controls.map((c) => [c.id, c]));
  await inSight(page, controls.filter((c) => !c.text && !c.disabled).map((c) => c.id), (id, place, shot) => {
    // One that lies under something wherever it is scrolled is not seen, whatever its colours.
    if (place.covered) return void faults.push(`${byId.get(id).what} lies under ${place.covered}`);
    const seen = marks(shot, place.box);
    if (seen.count < Math.min(seen.ring, 10)) faults.push(`${byId.get(id).what} does not show (${seen.count} pixels stand out)`);
  }, (id) => byId.get(id).what);
  // A chosen item must stand out from an unchosen one of its group by more than its text.
  const looks = new Map();
  const pairs = chosen.filter((c) => c.el !== null && c.peer !== null);
  await inSight(page, pairs.flatMap((c) => [c.el, c.peer]), (id, place, shot) => place.covered || looks.set(id, marks(shot, place.box, place.masks)), (id) => byId.get(id).what);
  for (const c of pairs) {
    const [fa, fb] = [looks.get(c.el), looks.get(c.peer)];
    if (fa && fb && fa.count - fb.count < fa.ring) faults.push(`${c.what} shows that it is chosen only by its text (${fa.count} pixels against ${fb.count} unchosen)`);
  }
  // A switch's state: the same switch on and off must look different. Each is found anew by its
  // place among the switches: a switch and back can draw a part of the page anew (the experimental
  // group follows its switch), and the marks in it go with it.
  const switches = controls.filter((c) => c.isSwitch && !c.disabled);
  for (const [i, c] of switches.entries()) {
    let id = c.id;
    if (i > 0) {
      const again = (await mark(page)).controls.filter((s) => s.isSwitch && !s.disabled);
      if (again.length !== switches.length || again[i].what !== c.what) {
        faults.push(`${switches[i - 1].what}: switched and back, the page's switches are not those it had`);
        break;
      }
      id = again[i].id;
    }
    const box = await boxOf(page, id, c.what);
    const shot = await pixels(page, grow(box, 3));
    if (!shot) continue;
    if (!(await turn(page, id, true))) {
      faults.push(`${c.what}: left the page as it turned`);
      break;
    }
    await nextFrame(page);
    await settled(page);
    const other = await pixels(page, grow(box, 3));
    if (!(await turn(page, id, false))) {
      faults.push(`${c.what}: left the page as it turned back`);
      break;
    }
    // A track is what a switch without words draws round its thumb.
    if (!c.text)
      for (const [state, picture] of [['as it stands', shot], ['turned', other]])
        if (!trackShows(picture, box)) faults.push(`${c.what}: its track does not show ${state}`);
    await settled(page);
    let changed = 0;
    for (let py = shot.y; py < shot.y + shot.height; py++)
      for (let px = shot.x; px < shot.x + shot.width; px++) if (contrast(shot.at(px, py), other.at(px, py)) >= 3) changed++;
    if (changed < 30) faults.push(`${c.what}: on and off look the same (${changed} pixels differ)`);
  }
  faults.push(...(await disabledFaults(page)));
  faults.push(...(await markFaults(page)));
  return faults;
}
