// Who speaks in a meeting: the transcript's speakers, the task owners and the participants, with
// their colour slots, initials and the words that mark their names in the minutes.
import type { Taler } from './types';

type Translate = (key: string, values?: Record<string, unknown>) => string;

export interface Speaker {
  id: string;
  label: string;
  words: string[];
  slot: number;
  // A speaker of the transcript (the others come from tasks and participants).
  spoken: boolean;
  // The number of an unnamed "andre-<n>".
  number?: number;
}

const upperStart = /^\p{Lu}/u;

// The participants' names as the back end reads them (store.cpp, read_participants): a line
// each, bullets before it dropped; a colon or an en dash sets the role apart; commas or semicolons part several
// names, or, where what follows is no name (a word without its capital), a name from its role.
const bullets = /^[*\-•]+/u;
const readsAsName = (piece: string) => piece.split(/\s+/u).every((w) => upperStart.test(w));

export function parseParticipants(deltakere: string | null | undefined): string[] {
  const names: string[] = [];
  for (const raw of (deltakere ?? '').split('\n')) {
    // The stored text's one-line rule: direction marks go, other controls are spaces.
    const oneLine = raw
      .replace(/\r$/u, '')
      .replace(/[\u202A-\u202E\u2066-\u2069]/gu, '')
      .replace(/[\p{Cc}\u2028\u2029]/gu, ' ');
    const line = oneLine.trim().replace(bullets, '').trim();
    if (!line) continue;
    const role = /[:–]/u.exec(line);
    if (role) {
      const name = line.slice(0, role.index).trim();
      if (name) names.push(name);
      continue;
    }
    const pieces = line
      .split(/[,;]/u)
      .map((p) => p.trim())
      .filter(Boolean);
    if (pieces.length === 0) continue;
    if (pieces.slice(1).every(readsAsName)) names.push(...pieces);
    else names.push(pieces[0]);
  }
  return names;
}

function firstWord(name: string): string {
  return name.trim().split(/\s+/)[0] ?? '';
}

// The first letters of the first two words, upper case; an unnamed "andre-<n>" shows its number.
export function initials(speaker: Pick<Speaker, 'label' | 'words' | 'number'>): string {
  if (speaker.number !== undefined && speaker.words.length === 0) return String(speaker.number);
  return speaker.label
    .trim()
    .split(/\s+/)
    .slice(0, 2)
    .map((w) => Array.from(w)[0] ?? '')
    .join('')
    .toLocaleUpperCase('nb');
}

function speakerLabel(t: Taler, tr: Translate): { label: string; number?: number } {
  const named = t.navn.trim();
  const other = /^andre-(\d+)$/.exec(t.id);
  const number = other ? Number(other[1]) : undefined;
  if (named) return { label: named, number };
  if (t.id === 'deg') return { label: tr('kvisl_moter.view.you') };
  if (t.id === 'andre') return { label: tr('kvisl_moter.view.others') };
  if (other) return { label: tr('kvisl_moter.view.otherN', { n: number }), number };
  return { label: t.id };
}

function nameWords(name: string): string[] {
  const n = name.trim();
  if (!n) return [];
  const first = firstWord(n);
  return first && first !== n ? [n, first] : [n];
}

export function buildSpeakers(talere: Taler[], owners: string[], participants: string[], t: Translate): Speaker[] {
  const list: Speaker[] = talere.map((s) => {
    const { label, number } = speakerLabel(s, t);
    const slot = ((s.farge % 6) + 6) % 6;
    return { id: s.id, label, words: nameWords(s.navn), slot, spoken: true, number };
  });
  let rotate = 0;
  for (const raw of [...owners, ...participants]) {
    const name = raw.trim();
    if (!name) continue;
    if (list.some((s) => s.words.includes(name) || s.label === name)) continue;
    const id = firstWord(name).toLocaleLowerCase('nb');
    const same = list.find((s) => s.id === id);
    if (same) {
      for (const w of nameWords(name)) if (!same.words.includes(w)) same.words.push(w);
      if (same.words.length && !same.spoken) same.label = same.label || name;
      continue;
    }
    const used = new Set(list.map((s) => s.slot));
    let slot = [1, 2, 3, 4, 5].find((n) => !used.has(n));
    if (slot === undefined) slot = (rotate++ % 5) + 1;
    list.push({ id, label: name, words: nameWords(name), slot, spoken: false });
  }
  return list;
}

export interface Marked {
  text: string;
  speaker?: string;
}

const wordChar = /[\p{L}\p{N}]/u;

// The text cut into plain runs and speakers' names; a name inside a longer word is not one.
export function markNames(text: string, speakers: Pick<Speaker, 'id' | 'words'>[]): Marked[] {
  const words = speakers
    .flatMap((s) => s.words.filter(Boolean).map((w) => ({ w, id: s.id })))
    .sort((a, b) => b.w.length - a.w.length);
  if (words.length === 0 || !text) return text ? [{ text }] : [];
  const out: Marked[] = [];
  let plain = '';
  let i = 0;
  while (i < text.length) {
    const before = i > 0 ? text[i - 1] : '';
    const hit = before && wordChar.test(before) ? undefined : words.find(({ w }) => {
      if (!text.startsWith(w, i)) return false;
      const after = text.slice(i + w.length, i + w.length + 2);
      const next = Array.from(after)[0] ?? '';
      return !next || !wordChar.test(next);
    });
    if (hit) {
      if (plain) out.push({ text: plain });
      plain = '';
      out.push({ text: hit.w, speaker: hit.id });
      i += hit.w.length;
    } else {
      plain += text[i];
      i += 1;
    }
  }
  if (plain) out.push({ text: plain });
  return out;
}
