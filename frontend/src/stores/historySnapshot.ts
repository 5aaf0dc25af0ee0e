// Recent dictations and their statistics, for the checklist, the home page and the insight page.
import { useEffect } from 'react';
import { create } from 'zustand';
import { listen } from '../theme/ipc';
import { tolerantInvoke } from '../theme/tolerant';
import { countWords } from '../lib/words';
import type {
  DayWords,
  HistoryEntry,
  KvislaStats as StoredStats,
  PaginatedHistory,
} from '../theme/bindings/types.gen';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export interface SnapshotEntry {
  id: number;
  timestamp: number; // seconds since 1970
  text: string;
  corrected: string | null;
  saved: boolean;
  flagged: boolean;
}

export type { DayWords };

// The back end's figures, or figures counted from the history when it has none.
// A share is present for every category the map names.
export interface StatsSnapshot extends Omit<StoredStats, 'categoryShare'> {
  categoryShare: Record<string, number> | null;
  fromHistory: boolean;
}

const pageSize = 50;
const maxPages = 80;
const keepAtLeast = 400;
const recentSeconds = 31 * 24 * 3600;
const statsDays = 30;

function toEntry(e: HistoryEntry): SnapshotEntry {
  return {
    id: e.id,
    timestamp: e.timestamp,
    text: e.post_processed_text ?? e.transcription_text ?? '',
    corrected: e.corrected_text ?? null,
    saved: e.saved === true,
    flagged: e.ble_feil_at !== null && e.ble_feil_at !== undefined,
  };
}

// Reads pages from the newest until the history ends, a page fails, or the entries reach back
// more than 31 days and at least 400 are kept. Dictations from files are left out.
export async function readRecentHistory(nowSeconds: number): Promise<{ entries: SnapshotEntry[]; complete: boolean }> {
  const kept: SnapshotEntry[] = [];
  let cursor: number | null = null;
  for (let page = 0; page < maxPages; page++) {
    let answer: PaginatedHistory;
    try {
      answer = await unwrap(commands.getHistoryEntries(cursor, pageSize));
    } catch (error) {
      return { entries: kept, complete: page > 0 ? true : false };
    }
    const entries = Array.isArray(answer?.entries) ? answer.entries : [];
    for (const e of entries) if (!e.source_name) kept.push(toEntry(e));
    if (!answer.has_more || entries.length === 0) break;
    const last = entries[entries.length - 1];
    if (nowSeconds - last.timestamp > recentSeconds && kept.length >= keepAtLeast) break;
    cursor = last.id;
  }
  return { entries: kept, complete: true };
}

function localDay(d: Date): string {
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

// The figures the history itself can give when the statistics command fails or is missing.
export function statsFromHistory(entries: SnapshotEntry[], now: Date): StatsSnapshot {
  const days: DayWords[] = [];
  const index = new Map<string, number>();
  for (let back = statsDays - 1; back >= 0; back--) {
    const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() - back);
    index.set(localDay(d), days.length);
    days.push({ day: localDay(d), words: 0 });
  }
  const hours = new Array<number>(24).fill(0);
  for (const e of entries) {
    const when = new Date(e.timestamp * 1000);
    const words = countWords(e.text);
    const i = index.get(localDay(when));
    if (i !== undefined) days[i].words += words;
    hours[when.getHours()] += words;
  }
  let busiestHour: number | null = null;
  if (entries.length >= 5) {
    busiestHour = 0;
    for (let h = 1; h < 24; h++) if (hours[h] > hours[busiestHour]) busiestHour = h;
  }
  return {
    wordsTotal: null,
    wordsByDay: days,
    dictations: entries.length,
    audioSeconds: null,
    longestDictationS: null,
    fillersRemoved: null,
    restartsFixed: null,
    dictionaryHits: null,
    lineBreaks: null,
    categoryShare: null,
    busiestHour,
    longestStreak: null,
    currentStreak: null,
    fromHistory: true,
  };
}

export interface HistorySnapshotState {
  loading: boolean;
  history: SnapshotEntry[];
  stats: StatsSnapshot | null;
  loadedDay: string | null;
  load: () => Promise<void>;
}

export const useHistorySnapshotStore = create<HistorySnapshotState>()((set) => ({
  loading: true,
  history: [],
  stats: null,
  loadedDay: null,

  load: async () => {
    const now = new Date();
    try {
      const [{ entries, complete }, statsAnswer] = await Promise.all([
        readRecentHistory(Math.floor(now.getTime() / 1000)),
        tolerantInvoke(unwrap(commands.kvislGetStats(statsDays))),
      ]);
      if (!complete) throw new Error('the first history page failed');
      const stats = statsAnswer.ok ? { ...statsAnswer.data, fromHistory: false } : statsFromHistory(entries, now);
      set({ history: entries, stats, loading: false, loadedDay: localDay(now) });
    } catch (error) {
      // The previous figures stay: an empty page is worse than a slightly old one.
      console.error('Kvisla: could not load history', error);
      set({ loading: false });
    }
  },
}));

function msUntilNightlyReload(now: Date): number {
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate(), 0, 0, 5);
  if (next.getTime() <= now.getTime()) next.setDate(next.getDate() + 1);
  return next.getTime() - now.getTime();
}

// Keeps the snapshot fresh while a component shows it: on history and account changes, each
// night just after midnight, and on focus when the date changed since the last load.
export function useHistorySnapshot(): HistorySnapshotState {
  const state = useHistorySnapshotStore();
  useEffect(() => {
    const store = useHistorySnapshotStore.getState;
    void store().load();
    const offHistory = listen('history-update-payload', () => void store().load());
    const offAccount = listen('kvisl-konto-endret', () => void store().load());
    let timer: ReturnType<typeof setTimeout>;
    const nightly = () => {
      timer = setTimeout(() => {
        void store().load();
        nightly();
      }, msUntilNightlyReload(new Date()));
    };
    nightly();
    const onFocus = () => {
      if (store().loadedDay !== localDay(new Date())) void store().load();
    };
    window.addEventListener('focus', onFocus);
    return () => {
      offHistory();
      offAccount();
      clearTimeout(timer);
      window.removeEventListener('focus', onFocus);
    };
  }, []);
  return state;
}
