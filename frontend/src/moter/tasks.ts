// How a task reads: the owner's name and "skal " cut from its start, the due date cut from its
// end, and due dates such as "tor 3.3" written out with the right weekday and year.

const keepAfterName = /^(?:(?:og|eller|med|sammen|sin|sitt|sine)(?![\p{L}\p{N}])|[&,.:;—])/iu;

function firstWord(name: string): string {
  return name.trim().split(/\s+/)[0] ?? '';
}

function upperFirst(text: string): string {
  const first = Array.from(text)[0] ?? '';
  return first.toLocaleUpperCase('nb') + text.slice(first.length);
}

// The text after `name`, a space and an optional "skal ", when the text starts so and what is left
// may stand alone.
function afterName(text: string, name: string): string | null {
  if (!name || !text.startsWith(name + ' ')) return null;
  let rest = text.slice(name.length + 1).trimStart();
  if (/^skal /i.test(rest)) rest = rest.slice(5).trimStart();
  if (!rest || keepAfterName.test(rest)) return null;
  return rest;
}

function cutOwner(text: string, names: string[]): string | null {
  const sorted = [...new Set(names.filter(Boolean))].sort((a, b) => b.length - a.length);
  for (const n of sorted) {
    const rest = afterName(text, n);
    if (rest !== null) return upperFirst(rest);
  }
  return null;
}

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// A trailing "innen <frist>", "til <frist>" or "før <frist>" (a comma before it allowed) goes
// when at least two words remain.
function cutDue(text: string, frist: string): string {
  let due = frist.trim().replace(/\.$/, '');
  due = due.replace(/^(?:innen|til|før)\s+/i, '');
  if (!due) return text;
  const m = new RegExp(`,?\\s+(?:innen|til|før)\\s+${escape(due)}\\.?$`, 'iu').exec(text);
  if (!m) return text;
  const rest = text.slice(0, m.index).trim();
  return rest.split(/\s+/).filter(Boolean).length >= 2 ? rest : text;
}

export interface CleanTask {
  owner: string;
  text: string;
}

// `known` holds the meeting's known names (speakers, participants).
export function cleanTask(step: { hvem?: string; tekst?: string; frist?: string }, known: string[]): CleanTask {
  let owner = (step.hvem ?? '').trim();
  let text = (step.tekst ?? '').trim();
  if (owner) {
    const first = firstWord(owner);
    const names = [owner, first, ...known.filter((k) => first && k.startsWith(first))];
    text = cutOwner(text, names) ?? text;
  } else {
    for (const k of [...known].filter(Boolean).sort((a, b) => b.length - a.length)) {
      const rest = afterName(text, k);
      if (rest !== null) {
        owner = k;
        text = upperFirst(rest);
        break;
      }
    }
  }
  if (step.frist) text = cutDue(text, step.frist);
  return { owner, text };
}

const WEEKDAYS = ['søn', 'man', 'tir', 'ons', 'tor', 'fre', 'lør'];
const MONTHS = ['jan.', 'feb.', 'mar.', 'apr.', 'mai', 'jun.', 'jul.', 'aug.', 'sep.', 'okt.', 'nov.', 'des.'];
const DAY_MS = 86_400_000;

function daysIn(month: number, year: number): number {
  return new Date(year, month, 0).getDate();
}

// "tor 3.3" for a meeting started on 20 December 2026 reads "ons. 3. mar." (3 March 2027): the
// year is the start's, or the next when that date lies more than 60 days before the start. A date
// that does not exist stays as written.
export function dueDate(frist: string, startet: number): string {
  const m = /^\s*(?:(man|tir|ons|tor|fre|lør|søn)\.?\s+)?(\d{1,2})\.(\d{1,2})\.?\s*$/iu.exec(frist);
  if (!m) return frist;
  const day = Number(m[2]);
  const month = Number(m[3]);
  // Checked before any Date is made, which would roll 31.2 over into March.
  if (month < 1 || month > 12 || day < 1 || day > 29 && month === 2 || day > daysIn(month, 2000)) return frist;
  const start = new Date(startet);
  let year = start.getFullYear();
  const sameYear = new Date(year, month - 1, Math.min(day, daysIn(month, year)));
  const startDay = new Date(year, start.getMonth(), start.getDate());
  if (Math.round((startDay.getTime() - sameYear.getTime()) / DAY_MS) > 60) year += 1;
  if (day > daysIn(month, year)) return frist;
  const date = new Date(year, month - 1, day);
  return `${WEEKDAYS[date.getDay()]}. ${day}. ${MONTHS[month - 1]}`;
}
