// Statistics records and day series for the home and insight tests.
import type { DayWords, StatsSnapshot } from '../stores/historySnapshot';

export function stats(partial: Partial<StatsSnapshot>): StatsSnapshot {
  return {
    wordsTotal: null, wordsByDay: [], dictations: 0, audioSeconds: null, longestDictationS: null,
    fillersRemoved: null, restartsFixed: null, dictionaryHits: null, lineBreaks: null, categoryShare: null,
    busiestHour: null, longestStreak: null, currentStreak: null, fromHistory: false, ...partial,
  };
}

// Consecutive days ending on `last` (YYYY-MM-DD) with the given words.
export function days(last: string, words: number[]): DayWords[] {
  const [y, m, d] = last.split('-').map(Number);
  return words.map((w, i) => {
    const at = new Date(y, m - 1, d - (words.length - 1 - i));
    const key = `${at.getFullYear()}-${String(at.getMonth() + 1).padStart(2, '0')}-${String(at.getDate()).padStart(2, '0')}`;
    return { day: key, words: w };
  });
}
