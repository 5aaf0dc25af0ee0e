// @vitest-environment node

import { beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../../testing/fakeBackend';

vi.mock('../../theme/ipc', async () => {
  const { backend } = await import('../../testing/fakeBackend');
  return { invoke: backend.invoke, listen: backend.listen };
});

import { readRecentHistory, statsFromHistory, useHistorySnapshotStore, type SnapshotEntry } from '../historySnapshot';

const day = 24 * 3600;
const now = 1_800_000_000;

// A history of `count` entries, newest first, `spacing` seconds apart.
function history(count: number, spacing: number, extra: (i: number) => Record<string, unknown> = () => ({})) {
  return Array.from({ length: count }, (_, i) => ({
    id: count - i,
    timestamp: now - i * spacing,
    transcription_text: 'to ord',
    saved: false,
    ...extra(i),
  }));
}

// Answers get_history_entries from a list, 50 per page, as the back end pages it.
function servePages(all: ReturnType<typeof history>, failAtPage?: number) {
  let page = 0;
  backend.answer('get_history_entries', (args) => {
    if (page++ === failAtPage) throw 'database is locked';
    const cursor = args.cursor as number | null;
    const rest = all.filter((e) => cursor === null || e.id < cursor);
    return { entries: rest.slice(0, args.limit as number), has_more: rest.length > (args.limit as number) };
  });
}

beforeEach(() => backend.reset());

describe('reading the recent history', () => {
  it.each([
    // [what, entries, spacing, every nth from a file, fail at page, pages read, entries kept]
    ['reads to the end when has_more turns false', 120, 60, 0, undefined, 3, 120],
    ['goes on past 31 days until 400 are kept', 1000, day / 5, 0, undefined, 8, 400],
    ['counts only kept entries towards the 400', 1000, day / 5, 10, undefined, 9, 405],
    ['keeps reading recent pages past 400 entries', 1000, 60, 0, undefined, 20, 1000],
    ['stops at a failing page and keeps what it has', 200, 60, 0, 2, 3, 100],
  ])('%s', async (_, count, spacing, fileEvery, failAt, pages, kept) => {
    servePages(history(count, spacing, (i) => (fileEvery && i % fileEvery === 0 ? { source_name: 'x.wav' } : {})), failAt);
    const { entries } = await readRecentHistory(now);
    expect(backend.called('get_history_entries')).toHaveLength(pages);
    expect(entries).toHaveLength(kept);
  });

  it('stops at an empty page even when the back end says there is more', async () => {
    backend.answer('get_history_entries', { ok: { entries: [], has_more: true } });
    await readRecentHistory(now);
    expect(backend.called('get_history_entries')).toHaveLength(1);
  });

  it('reads at most 80 pages', async () => {
    servePages(history(5000, 1));
    await readRecentHistory(now);
    expect(backend.called('get_history_entries')).toHaveLength(80);
  });

  it('pages by the last id, skips entries from files and keeps the texts it needs', async () => {
    servePages(
      history(60, 60, (i) =>
        i === 0
          ? { post_processed_text: 'pusset', corrected_text: 'rettet', saved: true, ble_feil_at: 5 }
          : i === 1
            ? { source_name: 'opptak.wav' }
            : {},
      ),
    );
    const { entries } = await readRecentHistory(now);
    expect(backend.called('get_history_entries').map((c) => c.args)).toEqual([
      { cursor: null, limit: 50 },
      { cursor: 11, limit: 50 },
    ]);
    expect(entries).toHaveLength(59);
    expect(entries[0]).toEqual({ id: 60, timestamp: now, text: 'pusset', corrected: 'rettet', saved: true, flagged: true });
    expect(entries[1]).toMatchObject({ id: 58, text: 'to ord', flagged: false });
  });
});

describe('statistics from the history', () => {
  const at = (hour: number, text: string, id = hour): SnapshotEntry => ({
    id,
    timestamp: new Date(2027, 2, 10, hour, 15).getTime() / 1000,
    text,
    corrected: null,
    saved: false,
    flagged: false,
  });
  const today = new Date(2027, 2, 10, 20, 0);

  it.each([
    ['4 entries give no busiest hour', [at(9, 'a b c'), at(10, 'a'), at(11, 'a'), at(12, 'a')], null],
    ['5 evenly spread entries give the earliest hour', [at(14, 'a b'), at(9, 'a b'), at(10, 'a b'), at(11, 'a b'), at(12, 'a b')], 9],
    ['5 entries give the hour with most words', [at(8, 'a'), at(9, 'a'), at(10, 'a b c d e f'), at(11, 'a'), at(12, 'a')], 10],
    ['words add up within an hour', [at(8, 'a b c'), at(9, 'a b'), at(9, 'a b', 99), at(11, 'a'), at(12, 'a')], 9],
  ])('%s', (_, entries, hour) => {
    const stats = statsFromHistory(entries, today);
    expect(stats.busiestHour).toBe(hour);
    expect(stats.dictations).toBe(entries.length);
    expect(stats.fromHistory).toBe(true);
  });

  it('counts words per day for the last 30 days, oldest first, by the shared word rule', () => {
    const old = { ...at(9, 'for gammel'), timestamp: new Date(2027, 1, 1, 9).getTime() / 1000 };
    const yesterday = { ...at(9, 'i går'), timestamp: new Date(2027, 2, 9, 9).getTime() / 1000 };
    const stats = statsFromHistory([at(9, 'Møtet kl. 09:30 med e-post, OK?'), yesterday, old], today);
    expect(stats.wordsByDay).toHaveLength(30);
    expect(stats.wordsByDay[0].day).toBe('2027-02-09');
    expect(stats.wordsByDay.at(-1)).toEqual({ day: '2027-03-10', words: 6 });
    expect(stats.wordsByDay.at(-2)).toEqual({ day: '2027-03-09', words: 2 });
    expect(stats).toMatchObject({ wordsTotal: null, longestStreak: null, categoryShare: null });
  });
});

describe('the snapshot load', () => {
  it('takes the statistics command when it answers, else the history figures', async () => {
    servePages(history(3, 60));
    backend.answer('kvisl_get_stats', { ok: { dictations: 42, wordsByDay: [], busiestHour: 7 } });
    await useHistorySnapshotStore.getState().load();
    expect(useHistorySnapshotStore.getState().stats).toMatchObject({ dictations: 42, fromHistory: false });
    expect(backend.called('kvisl_get_stats')[0].args).toEqual({ days: 30 });

    backend.answer('kvisl_get_stats', { err: 'Command kvisl_get_stats not found' });
    await useHistorySnapshotStore.getState().load();
    expect(useHistorySnapshotStore.getState().stats).toMatchObject({ dictations: 3, fromHistory: true });
  });

  it('keeps the previous data when the history cannot be read', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    servePages(history(3, 60));
    backend.answer('kvisl_get_stats', { err: 'x' });
    await useHistorySnapshotStore.getState().load();
    servePages(history(3, 60), 0);
    await useHistorySnapshotStore.getState().load();
    expect(useHistorySnapshotStore.getState().history).toHaveLength(3);
    expect(useHistorySnapshotStore.getState().loading).toBe(false);
  });
});
