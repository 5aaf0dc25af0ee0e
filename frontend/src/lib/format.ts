// Formatting of times, dates, durations and counts for the pages' language.
import { i18n } from '../theme/i18n';

type Translate = (key: string, values?: Record<string, unknown>) => string;
const translate: Translate = (key, values) => i18n.t(key, values ?? {}) as string;

export type Locale = 'nb-NO' | 'en-GB';

export function localeFor(language: string | null | undefined): Locale {
  const lang = (language ?? '').toLowerCase();
  return lang.startsWith('nb') || lang.startsWith('no') ? 'nb-NO' : 'en-GB';
}

function currentLocale(): Locale {
  return localeFor(i18n.language);
}

function two(n: number): string {
  return String(n).padStart(2, '0');
}

// "09.05" in bokmål, "09:05" elsewhere.
export function formatClock(date: Date, locale: Locale = currentLocale()): string {
  return two(date.getHours()) + (locale === 'nb-NO' ? '.' : ':') + two(date.getMinutes());
}

// Day and month, with the year only when it is not this year.
export function formatDate(date: Date, now: Date = new Date(), locale: Locale = currentLocale()): string {
  const options: Intl.DateTimeFormatOptions = { day: 'numeric', month: 'long' };
  if (date.getFullYear() !== now.getFullYear()) options.year = 'numeric';
  return new Intl.DateTimeFormat(locale, options).format(date);
}

export function formatLongWeekdayDate(date: Date, locale: Locale = currentLocale()): string {
  return new Intl.DateTimeFormat(locale, {
    weekday: 'long',
    day: 'numeric',
    month: 'long',
    timeZone: 'Europe/Oslo',
  }).format(date);
}

function sameLocalDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

export function dayLabel(date: Date, now: Date = new Date(), t: Translate = translate): string {
  if (sameLocalDay(date, now)) return t('kvisl_common.days.today');
  return t('kvisl_common.days.' + date.getDay());
}

// From one hour "1 t 5 min", below it "5 min" (the texts say how).
export function formatDuration(totalSeconds: number, t: Translate = translate): string {
  const minutesTotal = Math.max(0, Math.floor(totalSeconds / 60));
  const h = Math.floor(minutesTotal / 60);
  const m = minutesTotal % 60;
  return h >= 1 ? t('kvisl_common.hours', { h, m }) : t('kvisl_common.minutes', { m });
}

// Rounded, with thousands grouped by a no-break space in every language.
export function formatCount(value: number): string {
  const rounded = Math.round(value);
  const sign = rounded < 0 ? '-' : '';
  const digits = String(Math.abs(rounded));
  return sign + digits.replace(/\B(?=(\d{3})+(?!\d))/g, '\u00a0');
}
