// Small rules of the meetings page: the "before" text of a changed decision, which failures offer
// a retry, which start failures the page reports, and the search.
import type { MoteMeta } from './types';

// "først:", "før", "tidligere" or "opprinnelig" leading a `tidligere` text repeats the label
// shown before it.
export function beforeText(tidligere: string): string {
  return tidligere.replace(/^\s*(?:først|før|tidligere|opprinnelig)(?![\p{L}\p{N}])\s*:?\s*/iu, '').trim();
}

const NO_SPEECH = new Set(['ingen_lyd', 'ingen_tale', 'for_kort', 'stille']);
const RETRY_WITH_AUDIO = new Set(['ingen_lyd', 'ingen_tale']);

// Whether a failed meeting offers a retry: of the failures without speech, only "ingen_lyd" and
// "ingen_tale" while the audio is kept and no retry was made; every other failure.
export function canRetry(meta: Pick<MoteMeta, 'status' | 'lyd_slettet' | 'nytt_forsok'>): boolean {
  if (meta.status.steg !== 'feilet') return false;
  const feil = meta.status.feil ?? '';
  if (!NO_SPEECH.has(feil)) return true;
  return RETRY_WITH_AUDIO.has(feil) && !meta.lyd_slettet && !meta.nytt_forsok;
}

const SILENT_START = new Set(['konto', 'plan']);
const OWN_START_TEXT = new Set(['mikrofon', 'tilgang', 'lagring']);

// The text key a failed start shows, or null for failures that another view explains.
export function startErrorKey(code: string | null | undefined): string | null {
  const c = code ?? '';
  if (SILENT_START.has(c)) return null;
  return OWN_START_TEXT.has(c) ? `kvisl_moter.errors.${c}` : 'kvisl_moter.errors.start';
}

// The query the back end is asked, or null when it is too short to filter anything.
export function searchQuery(raw: string): string | null {
  const q = raw.trim();
  return Array.from(q).length >= 2 ? q : null;
}

export function filterByIds<T extends { id: string }>(list: T[], ids: string[] | null): T[] {
  if (!ids) return list;
  const wanted = new Set(ids);
  return list.filter((m) => wanted.has(m.id));
}

export interface Part {
  text: string;
  hit: boolean;
}

// The text cut where the query matches, ignoring case.
export function markParts(text: string, query: string | null): Part[] {
  if (!query) return [{ text, hit: false }];
  const lower = text.toLocaleLowerCase('nb');
  const q = query.toLocaleLowerCase('nb');
  // Lower-casing may change lengths; marks are then left out rather than misplaced.
  if (lower.length !== text.length || !q) return [{ text, hit: false }];
  const out: Part[] = [];
  let at = 0;
  for (;;) {
    const i = lower.indexOf(q, at);
    if (i < 0) break;
    if (i > at) out.push({ text: text.slice(at, i), hit: false });
    out.push({ text: text.slice(i, i + q.length), hit: true });
    at = i + q.length;
  }
  if (at < text.length) out.push({ text: text.slice(at), hit: false });
  return out.length ? out : [{ text, hit: false }];
}

// Whether a folder id names a team folder.
export const isTeamFolder = (id: string | null | undefined) => !!id && id.startsWith('team:');
