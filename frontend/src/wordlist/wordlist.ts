// The word list page's rules that need no page: the page's form of entries, suggestions and the
// company list, the text rules, the conflict rule and the order of the words.
import type { DictSuggestion, KvislDictEntry, KvislDictKind } from '../theme/bindings/types.gen';
import { tolerantInvoke } from '../theme/tolerant';

export type Kind = KvislDictKind;

// The stored entry's own fields; its source only tells whether it was learnt from a correction.
export interface Entry extends Pick<KvislDictEntry, 'id' | 'kind' | 'spoken' | 'written' | 'added'> {
  fromCorrection: boolean;
}

// A suggestion the page offers (the strong ones); it never proposes a snippet.
export type Suggestion = Pick<DictSuggestion, 'word' | 'times' | 'spoken'> & { kind: Exclude<Kind, 'tekstbit'> };

export interface CompanyList {
  firma: string;
  rows: Entry[];
}

export const MAX_TEXT = 60;
export const MAX_SNIPPET = 2_000;
export const COLLAPSED_WORDS = 6;
export const LEAVE_MS = 160;
export const introClosedKey = 'kvisla.ordliste.introLukket';

function cut(text: string, n: number): string {
  const points = Array.from(text);
  return points.length <= n ? text : points.slice(0, n).join('');
}

// Runs of white space become one space, the ends are trimmed, and at most 60 characters stay.
export function normalise(text: string): string {
  return cut(text.replace(/\s+/g, ' ').trim(), MAX_TEXT);
}

// A snippet's text keeps its lines: only trimmed and cut.
export function normaliseSnippet(text: string): string {
  return cut(text.trim(), MAX_SNIPPET);
}

export function lower(text: string): string {
  return text.toLocaleLowerCase('nb-NO');
}

export function sameText(a: string, b: string): boolean {
  return lower(a) === lower(b);
}

export function displayName(entry: Pick<Entry, 'kind' | 'spoken' | 'written'>): string {
  return entry.kind === 'tekstbit' ? (entry.spoken[0] ?? entry.written) : entry.written;
}

export function quotedSpoken(spoken: string[]): string {
  return spoken.map((s) => `«${s}»`).join(', ');
}

// An entry of another kind with the same written form, or one of the same kind that already
// hears the spoken form.
export function findConflict(entries: Entry[], kind: Kind, written: string, spoken?: string | null): Entry | null {
  return (
    entries.find(
      (e) =>
        (e.kind !== kind && sameText(e.written, written)) ||
        (e.kind === kind && !!spoken && e.spoken.some((s) => sameText(s, spoken))),
    ) ?? null
  );
}

// This visit's recent words first (newest first), then by when they were added, newest first.
export function orderWords(words: Entry[], recent: string[]): Entry[] {
  const rank = (e: Entry) => {
    const at = recent.findIndex((r) => sameText(r, e.written));
    return at < 0 ? Number.POSITIVE_INFINITY : at;
  };
  return [...words].sort((a, b) => rank(a) - rank(b) || b.added - a.added);
}

// Recent words with `word` at the front, once.
export function withRecent(recent: string[], word: string): string[] {
  return [word, ...recent.filter((r) => !sameText(r, word))];
}

export function matchesSearch(entry: Entry, query: string): boolean {
  const q = lower(normalise(query));
  if (!q) return true;
  return lower(entry.written).includes(q) || entry.spoken.some((s) => lower(s).includes(q));
}

// The lines of a snippet's text that hold something.
export function snippetLines(text: string): string[] {
  return text.split(/\r\n|\n|\r/).filter((l) => l.trim() !== '');
}

const kinds: Kind[] = ['ord', 'erstatt', 'tekstbit'];

function strings(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((s): s is string => typeof s === 'string') : [];
}

// An entry as the page holds it; disabled and unreadable entries are none.
export function toEntry(raw: unknown, company = false): Entry | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  if (r.enabled === false || typeof r.written !== 'string') return null;
  const kind = kinds.includes(r.kind as Kind) ? (r.kind as Kind) : 'ord';
  return {
    id: typeof r.id === 'string' ? r.id : '',
    kind,
    spoken: strings(r.spoken),
    written: r.written,
    fromCorrection: !company && r.source === 'rettet',
    added: typeof r.added === 'number' ? r.added : 0,
  };
}

export function toEntries(raw: unknown): Entry[] {
  return Array.isArray(raw) ? raw.map((r) => toEntry(r)).filter((e): e is Entry => e !== null) : [];
}

export function toSuggestions(raw: unknown): Suggestion[] {
  if (!Array.isArray(raw)) return [];
  const out: Suggestion[] = [];
  for (const item of raw) {
    if (!item || typeof item !== 'object') continue;
    const s = item as Record<string, unknown>;
    if (typeof s.word !== 'string' || s.strong === false) continue;
    out.push({
      word: s.word,
      times: typeof s.times === 'number' ? s.times : 1,
      kind: s.kind === 'erstatt' ? 'erstatt' : 'ord',
      spoken: strings(s.spoken),
    });
  }
  return out;
}

// The company's list: none without a company name or entries.
export function toCompany(raw: unknown): CompanyList | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.firma !== 'string' || r.firma.trim() === '') return null;
  const rows = Array.isArray(r.entries) ? r.entries.map((e) => toEntry(e, true)).filter((e): e is Entry => e !== null) : [];
  return rows.length > 0 ? { firma: r.firma, rows } : null;
}

export type Outcome = 'saved' | 'not_in_this_build' | 'failed';

export async function change(call: Promise<unknown>): Promise<Outcome> {
  const result = await tolerantInvoke(call);
  if (result.ok) {
    window.dispatchEvent(new Event('kvisl-kom-i-gang-les'));
    return 'saved';
  }
  return result.missing ? 'not_in_this_build' : 'failed';
}
