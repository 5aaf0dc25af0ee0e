// The insight page's periods and the figures over the shown days.
import type { HistoryRetention } from '../theme/bindings/types.gen';
import type { DayWords, StatsSnapshot } from '../stores/historySnapshot';
import { typingWpm } from '../home/figures';

export type Period = 'p7' | 'p30' | 'all';
export type Retention = HistoryRetention;

export function availableDays(stats: StatsSnapshot | null, retention: Retention): number {
  return (stats && !stats.fromHistory) || retention === 'days30' ? 30 : 7;
}

export function periodOptions(stats: StatsSnapshot | null, retention: Retention): Period[] {
  const options: Period[] = ['p7'];
  if (availableDays(stats, retention) >= 30) options.push('p30');
  if (stats && stats.wordsTotal !== null && stats.wordsTotal !== undefined) options.push('all');
  return options;
}

export function effectivePeriod(choice: Period, stats: StatsSnapshot | null, retention: Retention): Period {
  let p = choice;
  if (p === 'all' && (stats?.wordsTotal ?? null) === null) p = 'p30';
  if (p === 'p30' && availableDays(stats, retention) < 30) p = 'p7';
  return p;
}

export interface PeriodView {
  shown: DayWords[];
  floor: number;
  before: DayWords[];
  total: number;
  change: number | null;
  chip: number | null;
  activeSpan: number;
  perDay: number;
}

const sum = (days: DayWords[]) => days.reduce((s, d) => s + d.words, 0);

export function periodView(u: DayWords[], period: Period, wordsTotal: number | null, available: number): PeriodView {
  const first = u.findIndex((d) => d.words > 0);
  const firstP = first < 0 ? u.length : first;
  const n = period === 'p7' ? 7 : period === 'p30' ? 30 : Math.max(7, first < 0 ? 0 : u.length - first);
  const shown = u.slice(Math.max(0, u.length - n));
  const floor = Math.max(0, firstP - (u.length - shown.length));
  const before =
    period === 'p7' && available >= 14 && u.length >= 14 && firstP <= u.length - 14 ? u.slice(u.length - 14, u.length - 7) : [];
  const shownSum = sum(shown);
  const total = period === 'all' && wordsTotal !== null ? wordsTotal : shownSum;
  let change: number | null = null;
  let chip: number | null = null;
  if (period === 'p7') {
    const b = sum(before);
    if (b > 0) {
      change = Math.round(((total - b) / b) * 100);
      if (b >= 100 && Math.abs(change) <= 500) chip = change;
    }
  }
  const firstShown = shown.findIndex((d) => d.words > 0);
  const activeSpan = firstShown < 0 ? 1 : shown.length - firstShown;
  const perDay = (period === 'all' ? total : shownSum) / activeSpan;
  return { shown, floor, before, total, change, chip, activeSpan, perDay };
}

export function paceFromStats(u: DayWords[], audioSeconds: number | null): number | null {
  if (audioSeconds === null || audioSeconds === undefined || audioSeconds < 1) return null;
  return Math.round(sum(u) / (audioSeconds / 60));
}

// "2,5 ganger tastefarten" shows only from 1.2 times the typing speed.
export function paceMultiple(pace: number): number | null {
  const x = pace / typingWpm;
  return x >= 1.2 ? Math.round(x * 10) / 10 : null;
}

export function monthWords(u: DayWords[], now: Date): number {
  const prefix = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-`;
  return sum(u.filter((d) => d.day.startsWith(prefix)));
}

export function peakDay(shown: DayWords[]): number {
  let best = -1;
  shown.forEach((d, i) => {
    if (best < 0 || d.words >= shown[best].words) best = i;
  });
  return best;
}
