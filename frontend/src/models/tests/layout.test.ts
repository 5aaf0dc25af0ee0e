// @vitest-environment node

import { describe, expect, it } from 'vitest';
import { enterDelay, enterDelays } from '../ModelPicker';
import { columnsFor } from '../ModelRow';
import { thumbFor } from '../ModelTable';
import { place } from '../Tooltip';

const rect = (left: number, top: number, width: number, height: number) => ({ left, top, width, height, right: left + width, bottom: top + height }) as DOMRect;
const view = { width: 1100, height: 720 };

describe('table layout', () => {
  it.each([
    [1, { perLanguage: true, lang: 32, speed: 40, size: 52 }],
    [3, { perLanguage: true, lang: 32, speed: 40, size: 52 }],
    [4, { perLanguage: true, lang: 26, speed: 36, size: 50 }],
    [5, { perLanguage: true, lang: 26, speed: 36, size: 50 }],
    [6, { perLanguage: false, lang: 44, speed: 40, size: 52 }],
  ])('gives %i languages their columns', (n, cols) => expect(columnsFor(n)).toEqual(cols));

  it('sizes the scroll thumb and hides it when everything fits', () => {
    expect(thumbFor(400, 400.5, 0)).toBeNull();
    expect(thumbFor(400, 4000, 0)).toEqual({ height: 39.4, top: 3 });
    expect(thumbFor(400, 100_000, 99_600)!.height).toBe(32);
    expect(thumbFor(400, 800, 400)).toEqual({ height: 197, top: 400 - 3 - 197 });
  });

  it('lets the first 14 rows enter one after another', () => {
    expect([enterDelay(0), enterDelay(1), enterDelay(13), enterDelay(14)]).toEqual([60, 78, 294, null]);
  });

  it('counts the delays from the first row in view and leaves rows scrolled out of view still', () => {
    // Rows of 76 px in a list scrolled to 300 px with 320 px showing: rows 3 to 8 show.
    const rows = Array.from({ length: 12 }, (_, i) => ({ top: 76 * i - 300, bottom: 76 * (i + 1) - 300 }));
    expect(enterDelays(rows, { top: 0, bottom: 320 })).toEqual([undefined, undefined, undefined, 60, 78, 96, 114, 132, 150, undefined, undefined, undefined]);
    const many = Array.from({ length: 16 }, (_, i) => ({ top: 10 * i, bottom: 10 * (i + 1) }));
    expect(enterDelays(many, { top: 0, bottom: 1000 }).slice(13)).toEqual([294, null, null]);
  });
});

describe('tooltip placement', () => {
  it('sits 8 px above the anchor, below when there is no room, inside the window with the arrow off the edges', () => {
    expect(place(rect(500, 300, 40, 20), { width: 200, height: 60 }, view)).toEqual({ left: 420, top: 232, below: false, arrow: 100 });
    expect(place(rect(500, 30, 40, 20), { width: 200, height: 60 }, view).below).toBe(true);
    expect(place(rect(500, 300, 40, 20), { width: 200, height: 60 }, view, true)).toMatchObject({ below: true, top: 328 });
    const edge = place(rect(0, 300, 10, 20), { width: 200, height: 60 }, view);
    expect([edge.left, edge.arrow]).toEqual([8, 12]);
  });
});
