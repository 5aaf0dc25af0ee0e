// The notes page's rules that need no page: the list card of a note being edited, the list's
// order, the text "Keep talking" leaves, and the row and editor dates.

import type { Notat, NotatKort } from '../theme/bindings/types.gen';

export type { Notat, NotatKort };

export const MAX_NOTE_CHARS = 400_000;
export const SAVE_DELAY_MS = 400;
export const LEAVE_MS = 220;
export const COPIED_MS = 1_600;
export const SYNC_EVERY_MS = 30_000;
export const syncQuestionKey = 'kvisla.notater.synkSporsmal.skjult';

// Cuts to `n` code points, so a character outside the basic plane is never split.
function cutCodePoints(text: string, n: number): string {
  const points = Array.from(text);
  return points.length <= n ? text : points.slice(0, n).join('');
}

// The first line of the trimmed text is the title; the rest on one line is the excerpt.
export function cardFor(note: Pick<Notat, 'id' | 'tekst' | 'opprettet' | 'endret'>): NotatKort {
  const text = note.tekst.trim();
  const lineEnd = text.search(/\r\n|\n|\r/);
  const first = lineEnd < 0 ? text : text.slice(0, lineEnd);
  const rest = lineEnd < 0 ? '' : text.slice(lineEnd);
  return {
    id: note.id,
    tittel: cutCodePoints(first.trim(), 120),
    utdrag: cutCodePoints(rest.replace(/\s+/g, ' ').trim(), 160),
    opprettet: note.opprettet,
    endret: note.endret,
  };
}

// Newest first by creation; equal times by id, ascending.
export function sortCards(cards: NotatKort[]): NotatKort[] {
  return [...cards].sort((a, b) => b.opprettet - a.opprettet || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

// The list with `card` in place of the row of the same id (or added), sorted again.
export function withCard(cards: NotatKort[], card: NotatKort): NotatKort[] {
  return sortCards([...cards.filter((c) => c.id !== card.id), card]);
}

// Text that ends with an empty line, where a dictation continues: empty stays empty.
export function keepTalkingText(text: string): string {
  if (text === '' || text.endsWith('\n\n')) return text;
  if (text.endsWith('\n')) return text + '\n';
  return text + '\n\n';
}

// The row to open after `id` leaves: the next one, else the one before.
export function neighbourOf(cards: NotatKort[], id: string): string | null {
  const at = cards.findIndex((c) => c.id === id);
  if (at < 0) return null;
  return cards[at + 1]?.id ?? cards[at - 1]?.id ?? null;
}

// Bokmål, Norwegian and nynorsk format as Norwegian, with "." in clock times; others as British.
export function dateLocale(language: string): 'nb-NO' | 'en-GB' {
  const lang = language.toLowerCase();
  return lang.startsWith('nb') || lang.startsWith('no') || lang.startsWith('nn') ? 'nb-NO' : 'en-GB';
}

function clock(date: Date, language: string): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return two(date.getHours()) + (dateLocale(language) === 'nb-NO' ? '.' : ':') + two(date.getMinutes());
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

// A list row's creation time: the clock today, "yesterday", day and short month this year, else
// the numeric date; short dates in the interface language itself.
export function rowDate(ms: number, now: Date, language: string, yesterday: string): string {
  const date = new Date(ms);
  if (sameDay(date, now)) return clock(date, language);
  const before = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (sameDay(date, before)) return yesterday;
  const options: Intl.DateTimeFormatOptions =
    date.getFullYear() === now.getFullYear()
      ? { day: 'numeric', month: 'short' }
      : { day: 'numeric', month: 'numeric', year: 'numeric' };
  return new Intl.DateTimeFormat(language, options).format(date);
}

// The editor's creation date: day, long month, the year when not this year, and the clock.
export function editorDate(ms: number, now: Date, language: string): string {
  const date = new Date(ms);
  const locale = dateLocale(language);
  const options: Intl.DateTimeFormatOptions = { day: 'numeric', month: 'long' };
  if (date.getFullYear() !== now.getFullYear()) options.year = 'numeric';
  const day = new Intl.DateTimeFormat(locale, options).format(date);
  return locale === 'nb-NO' ? `${day} kl. ${clock(date, language)}` : `${day}, ${clock(date, language)}`;
}
