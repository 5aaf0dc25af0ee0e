// Durations, the live timer, the list's clock and its day headings.
import type { MoteMeta } from './types';

type Translate = (key: string, values?: Record<string, unknown>) => string;

export interface TextKey {
  key: string;
  values?: Record<string, unknown>;
}

// Under a minute a text of its own; else rounded minutes, whole hours, or hours and minutes.
export function durationKey(seconds: number): TextKey {
  const s = Number.isFinite(seconds) ? Math.max(0, seconds) : 0;
  if (s < 60) return { key: 'kvisl_moter.underMinute' };
  const minutes = Math.round(s / 60);
  if (minutes < 60) return { key: 'kvisl_moter.minutes', values: { min: minutes } };
  const t = Math.floor(minutes / 60);
  const min = minutes % 60;
  return min === 0 ? { key: 'kvisl_moter.hoursOnly', values: { t } } : { key: 'kvisl_moter.hours', values: { t, min } };
}

export function durationText(seconds: number, t: Translate): string {
  const d = durationKey(seconds);
  return t(d.key, d.values);
}

const two = (n: number) => String(n).padStart(2, '0');

// The recording's running time: "1:02:03" from an hour, else "2:03".
export function timerText(seconds: number): string {
  const total = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
}

// Two-digit hours and minutes for the clock text.
export function clockParts(ms: number): { hh: string; mm: string } {
  const d = new Date(ms);
  return { hh: two(d.getHours()), mm: two(d.getMinutes()) };
}

function dayKey(d: Date): string {
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

function capitalise(text: string, locale: string): string {
  return text.charAt(0).toLocaleUpperCase(locale) + text.slice(1);
}

// "I dag", "I går", or the weekday with day and month (and the year when not this year).
export function dayHeading(ms: number, now: Date, t: Translate, locale: string): string {
  const d = new Date(ms);
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (dayKey(d) === dayKey(now)) return t('kvisl_moter.today');
  if (dayKey(d) === dayKey(yesterday)) return t('kvisl_moter.yesterday');
  const options: Intl.DateTimeFormatOptions = { weekday: 'long', day: 'numeric', month: 'long' };
  if (d.getFullYear() !== now.getFullYear()) options.year = 'numeric';
  return capitalise(new Intl.DateTimeFormat(locale, options).format(d), locale);
}

export interface DayGroup<T> {
  day: string;
  start: number;
  items: T[];
}

// Meetings grouped by their local calendar day, newest day first, in the order given inside a day.
export function dayGroups<T extends Pick<MoteMeta, 'startet'>>(meetings: T[]): DayGroup<T>[] {
  const sorted = [...meetings].sort((a, b) => b.startet - a.startet);
  const groups: DayGroup<T>[] = [];
  for (const m of sorted) {
    const day = dayKey(new Date(m.startet));
    const last = groups[groups.length - 1];
    if (last && last.day === day) last.items.push(m);
    else groups.push({ day, start: m.startet, items: [m] });
  }
  return groups;
}
