// What every page must pass, in any window size: no text that spills out of its box or leaves
// the window (text that shrinks with an ellipsis must still show its first word, where the box
// could hold it), no text that runs into other text, no box that scrolls sideways, and no finding
// of axe-core of any impact.
//
//   assert.deepEqual(await overflowing(page), []);
//   assert.deepEqual(await sideways(page), []);
//   assert.deepEqual(await overlapping(page), []);
//   assert.deepEqual(await axeFindings(page), []);
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { scrollsEnd, settled } from './pages.mjs';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// One line per element at fault: where it is, what it says, and how. Each text is measured by its
// first word: that word must lie whole inside every box that clips it and inside the window, and
// a box whose text runs past its edge must clip it (an ellipsis) rather than spill.
export function overflowing(page) {
  return page.evaluate(() => {
    const faults = [];
    const width = document.documentElement.clientWidth;
    const describe = (el) => {
      const parts = [];
      for (let e = el; e && e !== document.body && parts.length < 3; e = e.parentElement) {
        const cls = [...e.classList].slice(0, 2).join('.');
        parts.unshift(e.tagName.toLowerCase() + (cls ? '.' + cls : ''));
      }
      return parts.join(' > ');
    };
    const seen = new Set();
    const ctx = document.createElement('canvas').getContext('2d');
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const word = /\S+/.exec(node.textContent);
      if (!word) continue;
      const el = node.parentElement;
      if (!el || seen.has(el) || el.closest('[aria-hidden="true"], [hidden], script, style, noscript, .sr-only, [data-sonner-toaster]')) continue;
      const style = getComputedStyle(el);
      if (style.visibility === 'hidden' || el.getClientRects().length === 0) continue;
      // Text for screen readers alone, in a box of one pixel.
      const own = el.getBoundingClientRect();
      if (own.width <= 1 && own.height <= 1) continue;
      const range = document.createRange();
      range.setStart(node, word.index);
      range.setEnd(node, word.index + word[0].length);
      const w = range.getBoundingClientRect();
      const whole = document.createRange();
      whole.selectNodeContents(node);
      const all = whole.getBoundingClientRect();
      // Past a box that ends its text with an ellipsis only the first word must show.
      let shrinks = false;
      const text = node.textContent.trim().slice(0, 40);
      // The boxes that clip it, nearest first: out of sight in one of them (scrolled away) is fine.
      let fault = null;
      let hidden = false;
      // A box fixed to the window (a dialog) is clipped by nothing it sits in.
      let escaped = false;
      let narrower = false;
      for (let e = el; e && e !== document.documentElement && !escaped; e = e.parentElement) {
        const s = getComputedStyle(e);
        escaped = s.position === 'fixed';
        if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
        const box = e.getBoundingClientRect();
        const left = box.left + e.clientLeft;
        const right = left + e.clientWidth;
        // Scrolled away, or folded up: not shown, so not at fault.
        const scrolls = /auto|scroll/.test(s.overflowX);
        if (w.bottom <= box.top + 1 || w.top >= box.bottom - 1 || (scrolls && (w.right <= left + 1 || w.left >= right - 1))) {
          hidden = true;
          break;
        }
        // A box that ends its text with an ellipsis and is narrower than the first word itself (a
        // user's address, a path) can show no more of it than it does, nor can a box round it.
        if (s.textOverflow === 'ellipsis' && !narrower) {
          ctx.font = style.font;
          narrower = ctx.measureText(word[0]).width > e.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight) - ctx.measureText('…').width;
        }
        if (!fault && !narrower && s.overflowX !== 'visible' && (w.right > right + 1 || w.left < left - 1))
          fault = `is cut inside its first word «${word[0]}» by ${describe(e)} (${Math.round(right - left)} px)`;
        if (s.textOverflow === 'ellipsis') {
          shrinks = true;
          // A shortened text's glyphs past the ellipsis may measure as cut to the box: the first
          // word's width in its own font must fit the box beside the ellipsis.
          if (!fault && e.scrollWidth > e.clientWidth + 1) {
            ctx.font = style.font;
            const room = e.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight) - ctx.measureText('…').width;
            if (!narrower && ctx.measureText(word[0]).width > room + 0.5)
              fault = `is cut inside its first word «${word[0]}» by ${describe(e)} (${Math.round(room)} px)`;
          }
        }
        if (!fault && !shrinks && s.overflowX !== 'visible' && (all.right > right + 1 || all.left < left - 1))
          fault = `is cut off by ${describe(e)} without an ellipsis (${Math.round(all.right - right)} px)`;
      }
      if (hidden) continue;
      seen.add(el);
      if (!fault && ((!narrower && (w.right > width + 1 || w.left < -1)) || (!shrinks && (all.right > width + 1 || all.left < -1)))) fault = `leaves the window (${Math.round(w.left)}..${Math.round(w.right)} of ${width})`;
      if (!fault && style.overflowX === 'visible' && style.display !== 'inline' && el.scrollWidth > el.clientWidth + 1 && el.clientWidth > 0)
        fault = `spills out of its box (${el.scrollWidth} > ${el.clientWidth})`;
      if (fault) faults.push(`${describe(el)} «${text}» ${fault}`);
    }
    return faults;
  });
}

// Texts that run into one another: two lines of text of different elements (neither inside the
// other) whose boxes cross, where nothing opaque lies between them (a menu over the page covers
// what it overlaps; two chart labels side by side do not).
export function overlapping(page) {
  return page.evaluate(() => {
    const boxes = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const el = node.parentElement;
      if (!el || !node.textContent.trim() || el.closest('[aria-hidden="true"], [hidden], script, style, noscript, .sr-only, [data-sonner-toaster]')) continue;
      if (getComputedStyle(el).visibility === 'hidden') continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const r of range.getClientRects()) if (r.width > 1 && r.height > 1) boxes.push({ el, r, text: node.textContent.trim().slice(0, 30) });
    }
    const opaque = (e) => {
      const c = getComputedStyle(e).backgroundColor;
      return c !== 'transparent' && !/rgba\(.*,\s*0\)$/.test(c);
    };
    const faults = new Set();
    for (let i = 0; i < boxes.length; i++)
      for (let j = i + 1; j < boxes.length; j++) {
        const a = boxes[i];
        const b = boxes[j];
        if (a.el === b.el || a.el.contains(b.el) || b.el.contains(a.el)) continue;
        const w = Math.min(a.r.right, b.r.right) - Math.max(a.r.left, b.r.left);
        const h = Math.min(a.r.bottom, b.r.bottom) - Math.max(a.r.top, b.r.top);
        // Line boxes of neighbouring lines may touch by a pixel or two.
        if (w <= 2 || h <= Math.min(a.r.height, b.r.height) / 3) continue;
        // Below the first screen: scrolled into sight to be looked at, then put back.
        let ra = a.r;
        let rb = b.r;
        const kept = [];
        if (ra.bottom > innerHeight || ra.top < 0) {
          for (let e = a.el.parentElement; e; e = e.parentElement) if (e.scrollHeight > e.clientHeight) kept.push([e, e.scrollTop]);
          a.el.scrollIntoView({ block: 'center' });
          const again = (box) => {
            const range = document.createRange();
            range.selectNodeContents([...box.el.childNodes].find((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim().startsWith(box.text.slice(0, 5))) ?? box.el);
            return range.getBoundingClientRect();
          };
          ra = again(a);
          rb = again(b);
        }
        const x = Math.max(ra.left, rb.left) + w / 2;
        const y = Math.max(ra.top, rb.top) + h / 2;
        const stack = document.elementsFromPoint(x, y);
        for (const [e, top] of kept) e.scrollTop = top;
        const top = stack.findIndex((e) => e === a.el || e === b.el || a.el.contains(e) || b.el.contains(e));
        if (top < 0) continue;
        const upper = a.el === stack[top] || a.el.contains(stack[top]) ? a : b;
        const lower = upper === a ? b : a;
        const under = stack.findIndex((e) => e === lower.el || lower.el.contains(e));
        if (under < 0 || stack.slice(top, under).some((e) => !e.contains(lower.el) && opaque(e))) continue;
        faults.add(`«${a.text}» and «${b.text}» overlap (${Math.round(w)} × ${Math.round(h)} px)`);
      }
    return [...faults];
  });
}

// Boxes that scroll sideways: the document, or any box whose content is wider than the box and
// that lets it scroll (a page must reflow to the window's width rather than scroll across it).
export function sideways(page) {
  return page.evaluate(() => {
    const faults = [];
    const root = document.scrollingElement ?? document.documentElement;
    const name = (e) => `${e.tagName.toLowerCase()}${e.classList.length ? '.' + [...e.classList].slice(0, 2).join('.') : ''}`;
    // What reaches past a box's edge: the innermost box that does.
    const reaching = (el, edge) => {
      const past = (e) => e.getBoundingClientRect().right > edge + 1 && getComputedStyle(e).position !== 'fixed';
      let widest = null;
      for (let e = [...el.children].find(past); e; e = [...e.children].find(past)) widest = e;
      return widest ? `; ${name(widest)} reaches ${Math.round(widest.getBoundingClientRect().right - edge)} px past it` : '';
    };
    if (root.scrollWidth > root.clientWidth + 1) faults.push(`the window scrolls sideways (${root.scrollWidth} px of content in ${root.clientWidth}${reaching(document.body, root.clientWidth)})`);
    for (const el of document.body.querySelectorAll('*')) {
      const s = getComputedStyle(el);
      if (!/auto|scroll/.test(s.overflowX) || el.scrollWidth <= el.clientWidth + 1 || el.clientWidth === 0) continue;
      if (el.closest('[aria-hidden="true"], [hidden]')) continue;
      faults.push(`${name(el)} scrolls sideways (${el.scrollWidth} px of content in ${el.clientWidth}${reaching(el, el.getBoundingClientRect().left + el.clientLeft + el.clientWidth)})`);
    }
    return faults;
  });
}

// Boxes that leave what holds them: a dialog fixed to the window and taller or wider than it (its
// top or its end out of reach) or placed by a box round it rather than by the window; a field that
// crosses the edge of the card it stands in or of any box between (its row); and a control that a
// box cuts off without letting it scroll into sight (a footer's button past the panel's edge or its
// foot).
export function outOfBounds(page) {
  return page.evaluate(() => {
    const faults = [];
    const name = (e) => `${e.tagName.toLowerCase()}${e.classList.length ? '.' + [...e.classList].slice(0, 2).join('.') : ''}`;
    const shown = (e) => !e.closest('[aria-hidden="true"], [hidden], [inert]') && e.checkVisibility({ visibilityProperty: true, opacityProperty: true }) && e.getClientRects().length > 0;
    // A dialog fixed to the window, itself or by what it stands in: one in the page's flow scrolls
    // into sight with it.
    const fixed = (e) => {
      for (let a = e; a && a !== document.body; a = a.parentElement) if (getComputedStyle(a).position === 'fixed') return true;
      return false;
    };
    for (const d of document.querySelectorAll('[role="dialog"], [role="alertdialog"], dialog[open]')) {
      if (!shown(d) || !fixed(d)) continue;
      // One fixed by its own place is placed by the window, not by a box round it that a transform
      // (an entrance's fill left at its end among them) makes its frame.
      if (getComputedStyle(d).position === 'fixed' && d.offsetParent !== null) faults.push(`${name(d)} is fixed to the window but placed in ${name(d.offsetParent)}`);
      const r = d.getBoundingClientRect();
      if (r.top < -1 || r.bottom > innerHeight + 1) faults.push(`${name(d)} is ${Math.round(r.height)} px tall in a window of ${innerHeight}, from ${Math.round(r.top)}`);
      if (r.left < -1 || r.right > innerWidth + 1) faults.push(`${name(d)} is ${Math.round(r.width)} px wide in a window of ${innerWidth}, from ${Math.round(r.left)}`);
    }
    const bordered = (s) => parseFloat(s.borderLeftWidth) > 0 && parseFloat(s.borderRightWidth) > 0 && s.borderLeftStyle !== 'none';
    for (const f of document.querySelectorAll('input:not([type="hidden"], [type="checkbox"], [type="radio"], [type="range"]), select, textarea')) {
      if (!shown(f) || getComputedStyle(f).opacity === '0') continue;
      // The boxes it stands in up to its card: each must hold it, the card within its edge.
      const boxes = [];
      let card = null;
      for (let e = f.parentElement; e && e !== document.body && !card; e = e.parentElement) {
        const s = getComputedStyle(e);
        if (bordered(s)) card = e;
        else if (!/^(inline|contents)/.test(s.display) && !/auto|scroll/.test(s.overflowX)) boxes.push(e);
      }
      if (!card) continue;
      const r = f.getBoundingClientRect();
      for (const e of [...boxes, card]) {
        const c = e.getBoundingClientRect();
        const left = c.left + e.clientLeft;
        const right = e === card ? left + e.clientWidth : c.right;
        if (r.right > right + 1 || r.left < left - 1) {
          faults.push(`${name(f)} crosses the edge of ${name(e)}${e === card ? '' : ` in ${name(card)}`} (${Math.round(r.width)} px wide from ${Math.round(r.left - left)} in ${Math.round(right - left)})`);
          break;
        }
      }
    }
    // A control shows whole or, scrolled away, not at all: a box that clips what it holds without
    // scrolling that way must not cut one. Past a box that scrolls one way, that way is the
    // scrolling's to show.
    const controls = 'button, input:not([type="hidden"]), select, textarea, [role="button"], [role="switch"], [role="tab"], [role="option"]';
    for (const c of document.querySelectorAll(controls)) {
      if (!shown(c) || getComputedStyle(c).opacity === '0') continue;
      const r = c.getBoundingClientRect();
      if (r.width < 1 || r.height < 1) continue;
      let x = true;
      let y = true;
      // Within a box fixed to the window: the window clips it, and nothing else round that box.
      let pinned = false;
      for (let e = c.parentElement; e && (x || y); e = e.parentElement) {
        const s = getComputedStyle(e);
        const clips = (o) => o === 'hidden' || o === 'clip' || (pinned && e === document.documentElement);
        const b = e.getBoundingClientRect();
        const left = b.left + e.clientLeft;
        const top = b.top + e.clientTop;
        const right = e === document.documentElement ? innerWidth : left + e.clientWidth;
        const bottom = e === document.documentElement ? innerHeight : top + e.clientHeight;
        const cutX = x && clips(s.overflowX) && ((r.left < left - 1 && r.right > left + 1) || (r.right > right + 1 && r.left < right - 1));
        const cutY = y && clips(s.overflowY) && ((r.top < top - 1 && r.bottom > top + 1) || (r.bottom > bottom + 1 && r.top < bottom - 1));
        if (cutX || cutY) {
          const by = cutY ? `${Math.round(Math.max(r.bottom - bottom, top - r.top))} px at its ${r.bottom > bottom + 1 ? 'foot' : 'top'}` : `${Math.round(Math.max(r.right - right, left - r.left))} px at its side`;
          faults.push(`${name(c)} «${(c.textContent || c.getAttribute('aria-label') || '').trim().slice(0, 30)}» is cut off by ${name(e)} (${by})`);
          break;
        }
        // Out of a clipping box's sight altogether: not shown there, so not cut.
        if ((clips(s.overflowX) && (r.right <= left + 1 || r.left >= right - 1)) || (clips(s.overflowY) && (r.bottom <= top + 1 || r.top >= bottom - 1))) break;
        if (/auto|scroll/.test(s.overflowX)) x = false;
        if (/auto|scroll/.test(s.overflowY)) y = false;
        if (s.position === 'fixed' && e !== document.body) {
          pinned = true;
          e = document.body;
        }
      }
    }
    return faults;
  });
}

// axe-core's findings of every impact (minor to critical), one line per rule and element; `rules` limits the run
// to those rules, `within` (a selector) to that part of the page.
export async function axeFindings(page, rules, within = null) {
  // Evaluated rather than added as a script, which the pages' security policy would refuse.
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource);
  // A part that has gone (closed by itself before its check) is a finding, not axe's error about
  // its arguments.
  const violations = await page.evaluate(async ([only, within]) => {
    const part = within ? document.querySelector(within) : document;
    if (!part) return null;
    return (await window.axe.run(part, {
      resultTypes: ['violations'], ...(only ? { runOnly: { type: 'rule', values: only } } : {}),
    })).violations;
  }, [rules ?? null, within]);
  if (violations === null) return [`${within} is gone before it was checked`];
  return violations
    .flatMap((v) => v.nodes.map((n) => `${v.id} (${v.impact}): ${n.target.join(' ')} (${n.failureSummary?.split('\n')[1]?.trim() ?? v.help})`));
}

export const schemes = ['light', 'dark'];

// The desktop's colour scheme as the pages follow it (the default theme is the system's): the
// page has switched once the html element carries it and its transitions have run.
export async function useScheme(page, scheme) {
  await page.emulateMedia({ colorScheme: scheme });
  await page.waitForFunction((s) => document.documentElement.dataset.scheme === s, scheme);
  // The colours' transitions jump to their end rather than being waited for.
  await page.evaluate(() => document.getAnimations().filter((a) => a instanceof CSSTransition).forEach((a) => a.finish()));
  await settled(page);
}

// The contrast of what lies below the first screen: each box that scrolls (the document too) is
// scrolled through most of a screen at a time, axe's contrast rule run over it at each stop, then
// put back. axe judges only text it can see, so content that starts out of sight is checked
// nowhere else. Each stop is reached at once (a smooth scroll would still be on its way) and judged
// once the page has heard the scroll end.
export async function scrolledFindings(page) {
  const boxes = await page.evaluate(() => {
    const all = [document.scrollingElement, ...document.querySelectorAll('body *')].filter((e) => {
      if (!e || e.scrollHeight <= e.clientHeight + 1 || e.clientHeight === 0) return false;
      if (e === document.scrollingElement) return true;
      return /auto|scroll/.test(getComputedStyle(e).overflowY);
    });
    all.forEach((e, i) => (e.dataset.scrollBox = String(i)));
    return all.length;
  });
  const found = new Set();
  for (let i = 0; i < boxes; i++) {
    for (let step = 1; ; step++) {
      const moved = await page.evaluate(async ([i, step, scrolling]) => {
        const scrollsEnd = new Function(`return ${scrolling}`)();
        const e = document.querySelector(`[data-scroll-box="${i}"]`);
        if (!e) return false;
        const top = Math.min(step * Math.round(e.clientHeight * 0.8), e.scrollHeight - e.clientHeight);
        if (top <= e.scrollTop) return false;
        const boxes = [document.scrollingElement];
        for (let a = e; a && a !== document.scrollingElement; a = a.parentElement) boxes.push(a);
        await scrollsEnd(boxes, () => {
          e.scrollIntoView({ block: 'nearest', behavior: 'instant' });
          e.scrollTo({ top, behavior: 'instant' });
        });
        return true;
      }, [i, step, scrollsEnd.toString()]);
      if (!moved) break;
      await settled(page);
      for (const f of await axeFindings(page, ['color-contrast'], `[data-scroll-box="${i}"]`)) found.add(f);
    }
  }
  await page.evaluate(() => {
    for (const e of document.querySelectorAll('[data-scroll-box]')) {
      e.scrollTop = 0;
      delete e.dataset.scrollBox;
    }
  });
  return [...found];
}
