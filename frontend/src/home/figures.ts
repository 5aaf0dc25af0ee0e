// The home page's figures, computed from the history snapshot's statistics.
import type { DayWords, StatsSnapshot } from '../stores/historySnapshot';

export const typingWpm = 52;
export const workingDayMinutes = 450;
export const lastWeekThreshold = 200;

export type GreetingBucket = 'early' | 'morning' | 'day' | 'evening' | 'night';

export function greetingBucket(hour: number): GreetingBucket {
  if (hour >= 4 && hour <= 6) return 'early';
  if (hour >= 7 && hour <= 9) return 'morning';
  if (hour >= 10 && hour <= 16) return 'day';
  if (hour >= 17 && hour <= 23) return 'evening';
  return 'night';
}

// Greetings use the first word of the cached name only.
export function firstWord(name: string | null | undefined): string | null {
  const word = (name ?? '').trim().split(/\s+/)[0];
  return word ? word : null;
}

export function dateOf(day: string): Date {
  const [y, m, d] = day.split('-').map(Number);
  return new Date(y, m - 1, d);
}

export function dayKey(date: Date): string {
  return (
    String(date.getFullYear()).padStart(4, '0') +
    '-' +
    String(date.getMonth() + 1).padStart(2, '0') +
    '-' +
    String(date.getDate()).padStart(2, '0')
  );
}

function isWeekend(date: Date): boolean {
  return date.getDay() === 0 || date.getDay() === 6;
}

export function wordsToday(days: DayWords[]): number {
  return days.length ? days[days.length - 1].words : 0;
}

export function weekWords(days: DayWords[]): number {
  return days.slice(-7).reduce((sum, d) => sum + d.words, 0);
}

export function paceOf(stats: Pick<StatsSnapshot, 'wordsByDay' | 'audioSeconds'> | null): number | null {
  if (!stats || stats.audioSeconds === null || stats.audioSeconds === undefined || stats.audioSeconds < 1) return null;
  const all = (stats.wordsByDay ?? []).reduce((sum, d) => sum + d.words, 0);
  return Math.round(all / (stats.audioSeconds / 60));
}

export function savedMinutes(words: number, pace: number | null): number {
  const speaking = pace ? words / pace : 0;
  return Math.max(0, words / typingWpm - speaking);
}

// Without a stored streak: from the last day back, weekends without words passed over, the
// first weekday without words ends it; an empty today does not break it.
export function streakFromDays(days: DayWords[]): number {
  let i = days.length - 1;
  if (i >= 0 && days[i].words === 0) i--;
  let count = 0;
  for (; i >= 0; i--) {
    if (days[i].words > 0) count++;
    else if (isWeekend(dateOf(days[i].day))) continue;
    else break;
  }
  return count;
}

export function streakOf(stats: StatsSnapshot | null): number {
  if (!stats) return 0;
  return stats.currentStreak ?? streakFromDays(stats.wordsByDay ?? []);
}

export interface StreakChip {
  count: number;
  hot: boolean;
  record: boolean;
}

export function streakChip(streak: number, longest: number | null): StreakChip | null {
  if (streak < 2) return null;
  return { count: streak, hot: streak >= 7, record: longest !== null && streak >= 3 && streak >= longest };
}

export type Duration = { key: 'kvisl_common.hours'; h: number; m: number } | { key: 'kvisl_common.minutes'; m: number };

export function durationOf(minutes: number): Duration {
  const total = Math.round(minutes);
  if (total >= 60) return { key: 'kvisl_common.hours', h: Math.floor(total / 60), m: total % 60 };
  return { key: 'kvisl_common.minutes', m: total };
}

export interface SavedMeter {
  minutes: number;
  fill: number;
  sub: null | { key: 'savedOver' | 'savedHalf' } | { key: 'savedSome'; pct: number };
}

export function savedMeter(minutes: number): SavedMeter {
  let fill = Math.min(1, minutes / workingDayMinutes);
  if (minutes >= 1) fill = Math.max(0.03, fill);
  let sub: SavedMeter['sub'] = null;
  if (minutes >= workingDayMinutes) sub = { key: 'savedOver' };
  else if (minutes >= workingDayMinutes / 2) sub = { key: 'savedHalf' };
  else if (minutes >= 1) sub = { key: 'savedSome', pct: Math.max(1, Math.round((minutes / workingDayMinutes) * 100)) };
  return { minutes, fill, sub };
}

// The Monday of the week before `now` (weeks start on Monday) and the words from it to the Sunday after.
export function lastWeek(days: DayWords[], now: Date): { key: string; words: number } {
  const sinceMonday = (now.getDay() + 6) % 7;
  const monday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - sinceMonday - 7);
  const sunday = new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + 6);
  const from = dayKey(monday);
  const to = dayKey(sunday);
  const words = days.filter((d) => d.day >= from && d.day <= to).reduce((sum, d) => sum + d.words, 0);
  return { key: from, words };
}

// The last-week notice: on Mondays, after a week of at least 200 words, unless dismissed.
export function lastWeekNoticeId(days: DayWords[], now: Date, dismissed: readonly string[]): string | null {
  if (now.getDay() !== 1) return null;
  const week = lastWeek(days, now);
  if (week.words < lastWeekThreshold) return null;
  const id = 'uke-' + week.key;
  return dismissed.includes(id) ? null : id;
}

export type Summary =
  | { key: 'firstDay' | 'todayNone' }
  | { key: 'todayTotal'; today: number; total: number }
  | { key: 'todayOnly'; today: number }
  | { key: 'noneTotal'; total: number };

export function isEmptyHome(loading: boolean, rows: number, stats: StatsSnapshot | null): boolean {
  const days = stats?.wordsByDay ?? [];
  return !loading && rows === 0 && !(stats?.wordsTotal ?? 0) && weekWords(days) === 0;
}

export function summaryLine(stats: StatsSnapshot | null, empty: boolean, ready: boolean): Summary {
  const days = stats?.wordsByDay ?? [];
  const today = wordsToday(days);
  const total = stats?.wordsTotal ?? null;
  const totalShows = total !== null && total > today;
  if (empty) return { key: ready ? 'firstDay' : 'todayNone' };
  if (today > 0) return totalShows ? { key: 'todayTotal', today, total: total! } : { key: 'todayOnly', today };
  if (totalShows) return { key: 'noneTotal', total: total! };
  return { key: 'todayNone' };
}

// Bar heights of the last seven days; a day without words has no bar.
export function weekBars(days: DayWords[]): { day: string; words: number; height: number | null }[] {
  const last = days.slice(-7);
  const top = Math.max(1, ...last.map((d) => d.words));
  return last.map((d) => ({ day: d.day, words: d.words, height: d.words > 0 ? Math.max(0.08, d.words / top) : null }));
}

// Storage holds a JSON list of dismissed notice ids; anything unreadable counts as none.
export function parseDismissed(raw: string | null): string[] {
  if (!raw) return [];
  try {
    const value = JSON.parse(raw);
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
  } catch {
    return [];
  }
}
