// @vitest-environment node

import { describe, expect, it } from 'vitest';
import { compareLength, variantIndex } from '../compare';
import { effectivePeriod, paceMultiple, periodOptions, periodView } from '../period';
import { busiestHour, longestDictation, whereRows } from '../habits';
import { activeCells, heatGrid, levelOf, quartileBounds, shareWeeks } from '../heat';
import { hoverIndex, monotonePath, smoothed, tickIndices } from '../chart';
import { learnedWord, sentences, voiceFindings, yourDay, type WordListEntry } from '../voice';
import type { DayWords, StatsSnapshot } from '../../stores/historySnapshot';
import { days, stats } from '../../testing/statsFixtures';

describe('text-length comparison', () => {
  it.each([
    [14, { bucket: 'kort', key: 'ting.kort' }],
    [15, { bucket: 'sms', key: 'ting.sms.like' }],
    [100, { bucket: 'epost', key: 'ting.epost.like' }],
    [1000, { bucket: 'kronikk', key: 'ting.kronikk.halv' }],
    [2000, { bucket: 'kronikk', key: 'ting.kronikk.mange', n: 3 }],
    [20000, { bucket: 'novelle', key: 'ting.novelle.mange', n: 4 }],
    [2000000, { bucket: 'roman', key: 'ting.roman.mange', n: 25 }],
  ])('%i words', (t, comparison) => {
    expect(compareLength(t)).toEqual(comparison);
  });

  it.each([0, -3, NaN])('%f words have no comparison', (t) => {
    expect(compareLength(t)).toBeNull();
  });

  it('picks the wrapping line by the day and the period offset', () => {
    const day = new Date(1970, 0, 6); // day number 5
    expect(variantIndex('roman', day, 0)).toBe(1);
    expect(variantIndex('roman', day, 2)).toBe(3);
    expect(variantIndex('kort', day, 1)).toBe(1);
  });
});

describe('periods', () => {
  it('fallback statistics kept seven days offer only the week and no selector', () => {
    const s = stats({ fromHistory: true, wordsByDay: days('2027-03-10', new Array(30).fill(5)) });
    expect(periodOptions(s, 'days7')).toEqual(['p7']);
    expect(effectivePeriod('all', s, 'days7')).toBe('p7');
    expect(effectivePeriod('p30', s, 'days7')).toBe('p7');
  });

  it('real statistics offer all three; without a total "all" falls back to 30 days', () => {
    expect(periodOptions(stats({ wordsTotal: 10 }), 'days7')).toEqual(['p7', 'p30', 'all']);
    expect(effectivePeriod('all', stats({}), 'days7')).toBe('p30');
  });

  it.each([
    [120, 180, 50],
    [90, 500, null],
    [100, 700, null],
    [200, 100, -50],
  ])('week before %i, this week %i: chip %j', (before, now, chip) => {
    const u = days('2027-03-10', [...new Array(16).fill(0), before, 0, 0, 0, 0, 0, 0, now, 0, 0, 0, 0, 0, 0]);
    expect(periodView(u, 'p7', null, 30).chip).toBe(chip);
  });

  it('a first dictation yesterday puts the floor before it in "all", and hover stays right of it', () => {
    const u = days('2027-03-10', [...new Array(28).fill(0), 40, 10]);
    const v = periodView(u, 'all', 50, 30);
    expect(v.shown).toHaveLength(7);
    expect(v.floor).toBe(5);
    expect(v.total).toBe(50);
    expect(v.activeSpan).toBe(2);
    expect(hoverIndex(0, 7, v.floor)).toBe(5);
    expect(hoverIndex(1, 7, v.floor)).toBe(6);
  });

  it.each([
    [130, 2.5], [60, null], [63, 1.2],
  ])('pace %i is %j times typing', (pace, x) => {
    expect(paceMultiple(pace)).toBe(x);
  });
});

describe('habits', () => {
  it.each([
    [23, { from: '23', to: '24', sub: 'hoursNight' }],
    [8, { from: '08', to: '09', sub: 'hoursMorning' }],
    [18, { from: '18', to: '19', sub: 'hoursSub' }],
    [0, { from: '00', to: '01', sub: 'hoursNight' }],
    [20, { from: '20', to: '21', sub: 'hoursEvening' }],
  ])('busiest hour %i', (h, shown) => {
    expect(busiestHour(h)).toEqual(shown);
  });

  it.each([
    [59, { key: 'longestS', s: 59 }],
    [120, { key: 'longestM', m: 2 }],
    [125, { key: 'longest', m: 2, s: 5 }],
    [3700, { key: 'duration', minutes: 3700 / 60 }],
  ])('longest dictation %i s', (s, shown) => {
    expect(longestDictation(s)).toEqual(shown);
  });

  it('shows the four largest shares, a tiny one as "under 1 %"', () => {
    const rows = whereRows({ annet: 0.001, epost: 0.3, dokument: 0.5, meldinger: 0.197, jobbchat: 0.003 });
    expect(rows.map((r) => [r.kind, r.text])).toEqual([
      ['dokument', { key: 'pct', pct: 50 }],
      ['epost', { key: 'pct', pct: 30 }],
      ['meldinger', { key: 'pct', pct: 20 }],
      ['jobbchat', { key: 'pctUnder' }],
    ]);
    expect(rows[3].width).toBe(1);
  });
});

describe('heat grid', () => {
  it('levels by the quartiles of the active days', () => {
    const u = days('2027-03-10', [0, 10, 20, 30, 40, 50, 60, 70, 80]);
    const bounds = quartileBounds(u);
    expect(bounds).toEqual([30, 50, 70]);
    expect([0, 10, 30, 31, 50, 51, 70, 71, 500].map((w) => levelOf(w, bounds))).toEqual([0, 1, 1, 2, 2, 3, 3, 4, 4]);
  });

  it('lays out Monday-first weeks ending this week, marking future and not-yet days', () => {
    const now = new Date(2027, 2, 10, 12); // a Wednesday
    // Sunday 7 March 5 words, Monday 0, Tuesday 7, Wednesday (today) 9.
    const grid = heatGrid(days('2027-03-10', [5, 0, 7, 9]), 12, now);
    expect(grid).toHaveLength(12);
    expect(grid[11][0].day).toBe('2027-03-08');
    expect(grid[11].map((c) => c.level)).toEqual([0, 2, 3, -2, -2, -2, -2]);
    expect(grid[10].map((c) => c.level)).toEqual([-1, -1, -1, -1, -1, -1, 1]);
    expect(grid[0][0].day).toBe('2026-12-21');
    expect(activeCells(grid)).toBe(3);
    expect(shareWeeks(grid, 12)).toBe(8);
  });
});

describe('chart', () => {
  it('smooths only beyond 14 days', () => {
    expect(smoothed([0, 10, 0])).toEqual([0, 10, 0]);
    const long = smoothed([...new Array(14).fill(0), 12]);
    expect(long[14]).toBe(8);
    expect(long[13]).toBe(3);
  });

  it('keeps the curve flat at a peak and uses the end slopes', () => {
    expect(monotonePath([[0, 100], [300, 10], [600, 100]])).toBe('M0,100C100,70,200,10,300,10C400,10,500,70,600,100');
  });

  it.each([
    [7, [0, 1, 2, 3, 4, 5, 6]],
    [30, [0, 7, 15, 22, 29]],
    [15, [0, 4, 7, 11, 14]],
  ])('%i days have ticks %j', (m, ticks) => {
    expect(tickIndices(m)).toEqual(ticks);
  });
});

describe('voice', () => {
  it('splits sentences at punctuation and spaced dashes, not at a hyphen', () => {
    expect(sentences('Hei, Kari – dette er e-post. Ja!').map((s) => s.map((t) => t.key))).toEqual([
      ['hei'], ['kari'], ['dette', 'er', 'e', 'post'], ['ja'],
    ]);
  });

  it.each([
    [
      'a phrase in 3 texts beats one in 2',
      ['sende rapporten til Per', 'sende rapporten til Per', 'ringe kunden nå', 'ringe kunden nå', 'ringe kunden nå'],
      { value: 'ringe kunden nå', count: 3 },
    ],
    [
      'of two phrases in 3 texts each the longer wins',
      ['vi ringer kunden straks', 'vi ringer kunden straks', 'vi ringer kunden straks'],
      { value: 'vi ringer kunden straks', count: 3 },
    ],
    ['a phrase in one text only is not shown', ['lese den lange rapporten'], null],
  ])('%s', (_name, texts, phrase) => {
    expect(voiceFindings(texts).phrase).toEqual(phrase);
  });

  it('finds the most used content word, keeping a name in its capital', () => {
    const found = voiceFindings(['Møte med Kari.', 'Ring Kari i dag', 'hei til Kari', 'og så møte']);
    expect(found.word).toEqual({ value: 'Kari', count: 3 });
  });

  const list = (...written: [WordListEntry['kind'], string][]): WordListEntry[] => written.map(([kind, w]) => ({ kind, written: w }));
  it.each([
    [
      'counts each time the written form stands in the texts, letter case aside',
      list(['ord', 'Trondheim'], ['erstatt', 'Kari Nordmann']),
      ['Reiser til Trondheim. trondheim igjen', 'Kari Nordmann ringte; KARI NORDMANN igjen, og Trondheim'],
      { written: 'Trondheim', uses: 3 },
    ],
    ['leaves out text snippets and the product name', list(['ord', 'KVISLA'], ['tekstbit', 'adr'], ['ord', 'Oslo']), ['Kvisla kvisla adr adr Oslo'], { written: 'Oslo', uses: 1 }],
    ['takes the first entry on a tie', list(['ord', 'Bergen'], ['ord', 'Oslo']), ['Oslo og Bergen'], { written: 'Bergen', uses: 1 }],
    ['matches whole words only', list(['ord', 'Kari']), ['Karianne og Karine'], null],
    ['holds across punctuation inside the written form', list(['ord', 'Dr. Hansen']), ['Ring dr. Hansen i morgen'], { written: 'Dr. Hansen', uses: 1 }],
    ['is not shown before the entry is used', list(['ord', 'Trondheim'], ['ord', '...']), ['Oslo'], null],
  ] as const)('the learned word %s', (_name, entries, texts, found) => {
    expect(learnedWord(entries, texts, 'Kvisla')).toEqual(found);
  });

  it('the learned word needs a word list', () => {
    expect(learnedWord(null, ['Trondheim'], 'Kvisla')).toBeNull();
  });

  it('your day needs 14 days and must stand out', () => {
    // 2027-03-01 is a Monday; Mondays carry 100, other days 10.
    const u = days('2027-03-14', [100, 10, 10, 10, 10, 10, 10, 100, 10, 10, 10, 10, 10, 10]);
    expect(yourDay(u)).toEqual({ weekday: 1, average: 100 });
    expect(yourDay(u.slice(1))).toBeNull();
    expect(yourDay(days('2027-03-14', new Array(14).fill(10)))).toBeNull();
  });
});
