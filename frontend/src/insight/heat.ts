// The calendar heat grid: weeks as columns (Monday first), days as rows.
import type { DayWords } from '../stores/historySnapshot';
import { dateOf, dayKey } from '../home/figures';

export interface HeatCell {
  day: string;
  words: number;
  level: number; // -2 future, -1 not yet, 0 none, 1..4 quartile
}

export type HeatGrid = HeatCell[][]; // columns of seven cells

export function quartileBounds(u: DayWords[]): number[] {
  const values = u.map((d) => d.words).filter((w) => w > 0).sort((a, b) => a - b);
  if (!values.length) return [];
  const n = values.length;
  return [0.25, 0.5, 0.75].map((q) => values[Math.min(n - 1, Math.floor(q * n))]);
}

export function levelOf(words: number, bounds: number[]): number {
  if (words <= 0) return 0;
  return 1 + bounds.filter((b) => b < words).length;
}

export function pageWeeks(u: DayWords[]): number {
  const first = u.findIndex((d) => d.words > 0);
  const span = first < 0 ? 0 : u.length - first;
  return Math.min(26, Math.max(12, Math.ceil(span / 7) + 2));
}

export function heatGrid(u: DayWords[], weeks: number, now: Date): HeatGrid {
  const bounds = quartileBounds(u);
  const byDay = new Map(u.map((d) => [d.day, d.words]));
  const firstActive = u.find((d) => d.words > 0)?.day ?? null;
  const today = dayKey(now);
  const sinceMonday = (now.getDay() + 6) % 7;
  const start = new Date(now.getFullYear(), now.getMonth(), now.getDate() - sinceMonday - 7 * (weeks - 1));
  const grid: HeatGrid = [];
  for (let w = 0; w < weeks; w++) {
    const column: HeatCell[] = [];
    for (let d = 0; d < 7; d++) {
      const key = dayKey(new Date(start.getFullYear(), start.getMonth(), start.getDate() + w * 7 + d));
      const words = byDay.get(key) ?? 0;
      let level: number;
      if (key > today) level = -2;
      else if (firstActive === null || (key < firstActive && words <= 0)) level = -1;
      else level = levelOf(words, bounds);
      column.push({ day: key, words, level });
    }
    grid.push(column);
  }
  return grid;
}

export function activeCells(grid: HeatGrid): number {
  return grid.flat().filter((c) => c.level >= 1).length;
}

// Columns whose Monday starts a new month carry that month's short name.
export function monthLabels(grid: HeatGrid, locale: string): (string | null)[] {
  let previous = -1;
  return grid.map((column) => {
    const month = dateOf(column[0].day).getMonth();
    const label = month !== previous ? new Intl.DateTimeFormat(locale, { month: 'short' }).format(dateOf(column[0].day)) : null;
    previous = month;
    return label;
  });
}

// The share card's last k weeks: from the first column holding a drawn day, plus one, 8 to `most`.
export function shareWeeks(grid: HeatGrid, most: number): number {
  const first = grid.findIndex((column) => column.some((c) => c.level >= 0));
  const k = first < 0 ? 0 : grid.length - first + 1;
  return Math.min(grid.length, Math.min(most, Math.max(8, k)));
}
