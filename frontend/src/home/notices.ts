// The home page's notice strip: which notices stand, in order.
import type { DayWords } from '../stores/historySnapshot';
import { lastWeek, lastWeekNoticeId } from './figures';

export type NoticeId = string;

export interface NoticeInput {
  now: Date;
  days: DayWords[];
  dismissed: readonly string[];
  empty: boolean;
  slikDismissed: boolean;
  slikChosen: boolean | null; // null while unknown: the notice stays hidden
  wordListOpens: boolean;
  update: { version: string; notes: string } | null;
}

export type Notice =
  | { id: 'oppdatering'; version: string; notes: string; closable: false }
  | { id: string; kind: 'uke'; words: number; closable: true }
  | { id: 'slik'; closable: true }
  | { id: 'demp-033'; closable: true }
  | { id: 'ordliste'; closable: true };

export const muteTipUntil = new Date(2026, 11, 15);

export function buildNotices(input: NoticeInput): Notice[] {
  const out: Notice[] = [];
  if (input.update) out.push({ id: 'oppdatering', ...input.update, closable: false });
  const uke = lastWeekNoticeId(input.days, input.now, input.dismissed);
  if (uke) out.push({ id: uke, kind: 'uke', words: lastWeek(input.days, input.now).words, closable: true });
  if (!input.slikDismissed && input.days.some((d) => d.words > 0) && input.slikChosen === false)
    out.push({ id: 'slik', closable: true });
  if (input.now < muteTipUntil && !input.dismissed.includes('demp-033')) out.push({ id: 'demp-033', closable: true });
  if (!input.empty && input.wordListOpens && !input.dismissed.includes('ordliste')) out.push({ id: 'ordliste', closable: true });
  return out;
}

export const rotationMs = 8000;
