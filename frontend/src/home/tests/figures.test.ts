// @vitest-environment node

import { describe, expect, it } from 'vitest';
import {
  durationOf,
  firstWord,
  greetingBucket,
  lastWeekNoticeId,
  parseDismissed,
  savedMeter,
  savedMinutes,
  streakChip,
  streakFromDays,
  summaryLine,
} from '../figures';
import { correctionOutcome, groupByDay, listedRows, matchingRows } from '../recent';
import type { DayWords, StatsSnapshot, SnapshotEntry } from '../../stores/historySnapshot';
import { formatCount } from '../../lib/format';
import { days, stats } from '../../testing/statsFixtures';

describe('greeting', () => {
  it.each([
    [6, 59, 'early'], [7, 0, 'morning'], [0, 30, 'night'], [3, 59, 'night'], [4, 0, 'early'],
    [10, 0, 'day'], [16, 59, 'day'], [17, 0, 'evening'], [23, 59, 'evening'],
  ])('%i:%i is %s', (h, _m, bucket) => {
    expect(greetingBucket(h)).toBe(bucket);
  });

  it.each([
    ['Kari Nordmann', 'Kari'], ['  Ola  ', 'Ola'], ['', null], [null, null],
  ])('name %j greets as %j', (name, first) => {
    expect(firstWord(name)).toBe(first);
  });
});

describe('summary line', () => {
  it('names the total with a no-break space when nothing is dictated today', () => {
    const s = stats({ wordsTotal: 1234, wordsByDay: days('2027-03-10', [5, 0]) });
    expect(summaryLine(s, false, true)).toEqual({ key: 'noneTotal', total: 1234 });
    expect(formatCount(1234)).toBe('1\u00a0234');
  });

  it.each([
    [stats({ wordsTotal: 50, wordsByDay: days('2027-03-10', [10]) }), false, { key: 'todayTotal', today: 10, total: 50 }],
    [stats({ wordsTotal: 10, wordsByDay: days('2027-03-10', [10]) }), false, { key: 'todayOnly', today: 10 }],
    [stats({ wordsTotal: 0, wordsByDay: days('2027-03-10', [0]) }), false, { key: 'todayNone' }],
    [null, true, { key: 'firstDay' }],
  ])('%#: %j', (s, empty, line) => {
    expect(summaryLine(s, empty, true)).toEqual(line);
  });
});

describe('time saved', () => {
  it('1 040 words at 130 words a minute save 12 minutes, 3 % of a working day', () => {
    const m = savedMinutes(1040, 130);
    expect(m).toBeCloseTo(12);
    expect(durationOf(m)).toEqual({ key: 'kvisl_common.minutes', m: 12 });
    const meter = savedMeter(m);
    expect(meter.fill).toBeCloseTo(12 / 450);
    expect(meter.sub).toEqual({ key: 'savedSome', pct: 3 });
  });

  it('23 400 words without a pace save a whole working day', () => {
    const m = savedMinutes(23400, null);
    expect(m).toBe(450);
    expect(durationOf(m)).toEqual({ key: 'kvisl_common.hours', h: 7, m: 30 });
    expect(savedMeter(m)).toMatchObject({ fill: 1, sub: { key: 'savedOver' } });
  });

  it.each([
    [0.5, 0.5 / 450, null], [1, 0.03, { key: 'savedSome', pct: 1 }], [225, 0.5, { key: 'savedHalf' }],
  ])('%f minutes fill %f', (minutes, fill, sub) => {
    expect(savedMeter(minutes)).toMatchObject({ fill, sub });
  });

  it('a pace faster than typing never saves less than nothing', () => {
    expect(savedMinutes(100, 30)).toBe(0);
  });
});

describe('streak', () => {
  it.each([
    [1, null, null],
    [2, null, { count: 2, hot: false, record: false }],
    [2, 2, { count: 2, hot: false, record: false }],
    [3, 3, { count: 3, hot: false, record: true }],
    [3, 5, { count: 3, hot: false, record: false }],
    [7, 7, { count: 7, hot: true, record: true }],
  ])('streak %i, longest %j', (streak, longest, chip) => {
    expect(streakChip(streak, longest)).toEqual(chip);
  });

  it('counts from the days, passing over empty weekends and an empty today', () => {
    // 2027-03-08 is a Monday: Thu Fri active, Sat Sun empty, Mon empty (today).
    expect(streakFromDays(days('2027-03-08', [0, 4, 5, 0, 0, 0]))).toBe(2);
    // A weekday without words ends it.
    expect(streakFromDays(days('2027-03-10', [3, 0, 2, 2]))).toBe(2);
  });
});

describe('last-week notice', () => {
  const week = (perDay: number) => days('2027-03-14', [perDay, perDay, perDay, perDay, perDay, perDay, perDay - 1]);
  it.each([
    ['Monday after 202 words', new Date(2027, 2, 15, 9), week(29), 'uke-2027-03-08'],
    ['Tuesday', new Date(2027, 2, 16, 9), week(29), null],
    ['Monday after 199 words', new Date(2027, 2, 15, 9), [...days('2027-03-14', [199]), ...days('2027-03-15', [500])], null],
  ])('%s', (_name, now, d, id) => {
    expect(lastWeekNoticeId(d, now, [])).toBe(id);
  });

  it('stays away once dismissed; unreadable storage counts as nothing dismissed', () => {
    expect(lastWeekNoticeId(week(29), new Date(2027, 2, 15), ['uke-2027-03-08'])).toBeNull();
    expect(parseDismissed('{oops')).toEqual([]);
    expect(parseDismissed('["a",3]')).toEqual(['a']);
  });
});

describe('recent texts', () => {
  const row = (id: number, text: string, corrected: string | null = null, timestamp = 0): SnapshotEntry => ({
    id, timestamp, text, corrected, saved: false, flagged: false,
  });

  it('lists a blank row only while its audio exists; searches both texts in lower case', () => {
    const rows = [row(1, 'Hei Kari'), row(2, '  '), row(3, 'Møte', 'Møte i morgen'), row(4, '')];
    expect(listedRows(rows, new Set([2])).map((r) => r.id)).toEqual([1, 2, 3]);
    expect(matchingRows(rows, '  MORGEN ').map((r) => r.id)).toEqual([3]);
    expect(matchingRows(rows, 'kari').map((r) => r.id)).toEqual([1]);
  });

  it('groups rows by local day', () => {
    const at = (d: number, h: number) => new Date(2027, 2, d, h).getTime() / 1000;
    const groups = groupByDay([row(1, 'a', null, at(10, 23)), row(2, 'b', null, at(10, 0)), row(3, 'c', null, at(9, 23))]);
    expect(groups.map((g) => g.rows.map((r) => r.id))).toEqual([[1, 2], [3]]);
  });

  it.each([
    [true, 'ny', 'saved'], [false, 'ny', 'saved'], [true, null, 'removed'], [false, null, null],
  ] as const)('had a correction %j, stored %j tells %j', (had, stored, outcome) => {
    expect(correctionOutcome(had, stored)).toBe(outcome);
  });
});
