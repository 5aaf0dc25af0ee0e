// @vitest-environment node

import { describe, expect, it } from 'vitest';
import { buildNotices, type NoticeInput } from '../notices';
import { normaliseRetention } from '../../insight/Insight';

// Monday 11 January 2027; last week (4 to 10 January) 700 words.
const lastWeekDays = Array.from({ length: 14 }, (_, i) => {
  const d = new Date(2026, 11, 29 + i);
  const day = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  return { day, words: i >= 6 && i <= 12 ? 100 : 0 };
});

const base: NoticeInput = {
  now: new Date(2027, 0, 11, 10, 30),
  days: lastWeekDays,
  dismissed: [],
  empty: false,
  slikDismissed: false,
  slikChosen: false,
  wordListOpens: true,
  update: null,
};

describe('notices', () => {
  it.each([
    ['all that apply, in order', {}, ['uke-2027-01-04', 'slik', 'ordliste']],
    ['a ready update first, the mute tip before 15 December 2026', { update: { version: '2.1', notes: '' }, now: new Date(2026, 11, 14, 9) }, ['oppdatering', 'slik', 'demp-033', 'ordliste']],
    ['dismissed ones stay away', { dismissed: ['uke-2027-01-04', 'ordliste'] }, ['slik']],
    ['the style notice waits for the style check', { slikChosen: null }, ['uke-2027-01-04', 'ordliste']],
    ['the style notice is gone once dismissed or chosen', { slikDismissed: true }, ['uke-2027-01-04', 'ordliste']],
    ['the empty state has no word-list tip', { empty: true, days: [] }, []],
  ] as const)('%s', (_name, change, ids) => {
    expect(buildNotices({ ...base, ...(change as Partial<NoticeInput>) }).map((n) => n.id)).toEqual(ids);
  });

  it.each([
    ['days_30', 'days30'], ['days30', 'days30'], ['hours_24', 'hours24'], ['dont_keep', 'dont_keep'], ['', 'days7'], [undefined, 'days7'], ['days7', 'days7'],
  ])('retention %j reads as %s', (value, retention) => {
    expect(normaliseRetention(value)).toBe(retention);
  });
});
