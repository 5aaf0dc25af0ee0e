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

// Upper case as the back end reads it (the derived Uppercase property).
const upperStart = /^\p{Uppercase}/u;

// The participants' names as the back end reads them (store.cpp, read_participants): a line each,
// characters that show nothing dropped; bullets (the en dash among them) and a list number before a
// name dropped; commas and semicolons outside brackets part the line's pieces. Every name is a
// participant: «og» joins names and a closing «m.fl.» goes; a role is what a colon, a dash (a hyphen
// with a space beside it) or brackets set apart, or a piece after a name that reads as no name.
const invisible = /[\u00AD\u200B-\u200D\u2060-\u2064\uFEFF]/gu;
const listMarks = /^(?:[*\-•–—]|\d+[.)])+/u;
const nameParticles = new Set(['van', 'von', 'der', 'den', 'de', 'du', 'da', 'di', 'del', 'la', 'le', 'af', 'ter', 'ten']);
const andMore = ['m.fl.', 'm. fl.', 'm.fl', 'mfl.', 'mfl', 'med flere'];
// Unicode White_Space, as the back end's trim reads it.
const space = /[\t-\r \u0085\u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000]/u;
const spaces = /[\t-\r \u0085\u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000]+/u;

const trimSpace = (text: string) => {
  const chars = Array.from(text);
  let a = 0;
  let b = chars.length;
  while (a < b && space.test(chars[a])) a += 1;
  while (b > a && space.test(chars[b - 1])) b -= 1;
  return chars.slice(a, b).join('');
};
const wordsOf = (text: string) => text.split(spaces).filter(Boolean);

function withoutListMarks(text: string): string {
  for (;;) {
    const t = trimSpace(text);
    const m = listMarks.exec(t);
    if (!m) return t;
    text = t.slice(m[0].length);
  }
}

const readsAsName = (piece: string) => {
  const words = wordsOf(piece);
  if (words.length === 0 || !upperStart.test(words[0]) || !upperStart.test(words[words.length - 1])) return false;
  return words.every((w) => upperStart.test(w) || nameParticles.has(w));
};

function withoutAndMore(text: string): string {
  text = trimSpace(text);
  for (const tail of andMore) {
    if (text.length >= tail.length && text.slice(text.length - tail.length).toLowerCase() === tail) {
      const rest = text.slice(0, text.length - tail.length);
      if (rest === '' || rest.endsWith(' ') || rest.endsWith(',')) return trimSpace(rest.replace(/[ ,]+$/u, ''));
    }
  }
  return text;
}

function namesOf(text: string): string[] {
  const names: string[] = [];
  let current: string[] = [];
  for (const w of wordsOf(withoutAndMore(text))) {
    if (w === 'og' || w === '&') {
      if (current.length) names.push(current.join(' '));
      current = [];
    } else {
      current.push(w);
    }
  }
  if (current.length) names.push(current.join(' '));
  return names;
}

function roleMark(piece: string): number {
  for (let i = 0; i < piece.length; i += 1) {
    const c = piece[i];
    if (c === ':' || c === '(' || c === '–' || c === '—') return i;
    if (c === '-' && ((i > 0 && piece[i - 1] === ' ') || piece[i + 1] === ' ')) return i;
  }
  return -1;
}

function piecesOf(line: string): string[] {
  const pieces: string[] = [];
  let depth = 0;
  let from = 0;
  for (let i = 0; i <= line.length; i += 1) {
    const c = i < line.length ? line[i] : ',';
    if (c === '(') depth += 1;
    if (c === ')' && depth > 0) depth -= 1;
    if ((c !== ',' && c !== ';') || (depth > 0 && i < line.length)) continue;
    const piece = withoutListMarks(line.slice(from, i));
    if (piece) pieces.push(piece);
    from = i + 1;
  }
  return pieces;
}

export interface Participant {
  navn: string;
  rolle: string;
}

function readLine(line: string, out: Participant[]): void {
  const first = out.length;
  const addRole = (p: Participant, role: string) => {
    if (role) p.rolle = p.rolle ? `${p.rolle}, ${role}` : role;
  };
  for (const piece of piecesOf(withoutListMarks(line.replace(invisible, '')))) {
    const mark = roleMark(piece);
    let namePart = piece;
    let role = '';
    if (mark >= 0 && piece[mark] === '(') {
      const close = piece.indexOf(')', mark);
      role = trimSpace(piece.slice(mark + 1, close < 0 ? undefined : close));
      namePart = piece.slice(0, mark) + (close < 0 ? '' : ` ${piece.slice(close + 1)}`);
    } else if (mark >= 0) {
      namePart = piece.slice(0, mark);
      role = trimSpace(piece.slice(mark + 1));
    }
    const setApart = mark >= 0;
    const names = namesOf(namePart);
    if (names.length === 0 && !setApart) continue;
    const hasLast = out.length > first;
    if (names.length > 0 && (setApart || !hasLast || names.every(readsAsName))) {
      for (const navn of names) out.push({ navn, rolle: '' });
      addRole(out[out.length - 1], role);
    } else if (hasLast) {
      addRole(out[out.length - 1], setApart ? role : piece);
    }
  }
}

export function readParticipants(deltakere: string | null | undefined): Participant[] {
  const people: Participant[] = [];
  for (const raw of (deltakere ?? '').split('\n')) {
    // The stored text's one-line rule: direction marks go, other controls are spaces.
    const oneLine = raw
      .replace(/\r$/u, '')
      .replace(/[\u202A-\u202E\u2066-\u2069]/gu, '')
      .replace(/[\p{Cc}\u2028\u2029]/gu, ' ');
    readLine(oneLine, people);
  }
  return people;
}

export function parseParticipants(deltakere: string | null | undefined): string[] {
  return readParticipants(deltakere).map((p) => p.navn);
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
