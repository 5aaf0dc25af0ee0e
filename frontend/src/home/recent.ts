// The recent-text list: which rows show, the search, and the day groups.
import type { SnapshotEntry } from '../stores/historySnapshot';

export const rowsPerStep = 10;

export function shownText(row: Pick<SnapshotEntry, 'text' | 'corrected'>): string {
  return row.corrected ?? row.text;
}

export function isBlankRow(row: Pick<SnapshotEntry, 'text' | 'corrected'>): boolean {
  return shownText(row).trim() === '';
}

// A blank row is listed only while its audio still exists (the back end said so).
export function listedRows(rows: SnapshotEntry[], withAudio: ReadonlySet<number>): SnapshotEntry[] {
  return rows.filter((r) => !isBlankRow(r) || withAudio.has(r.id));
}

export function matchingRows(rows: SnapshotEntry[], query: string): SnapshotEntry[] {
  const q = query.trim().toLocaleLowerCase('nb');
  if (!q) return rows;
  return rows.filter(
    (r) => r.text.toLocaleLowerCase('nb').includes(q) || (r.corrected ?? '').toLocaleLowerCase('nb').includes(q),
  );
}

export interface DayGroup {
  key: string;
  date: Date;
  rows: SnapshotEntry[];
}

export function groupByDay(rows: SnapshotEntry[]): DayGroup[] {
  const groups: DayGroup[] = [];
  for (const row of rows) {
    const at = new Date(row.timestamp * 1000);
    const key = at.getFullYear() + '-' + at.getMonth() + '-' + at.getDate();
    const last = groups[groups.length - 1];
    if (last && last.key === key) last.rows.push(row);
    else groups.push({ key, date: new Date(at.getFullYear(), at.getMonth(), at.getDate()), rows: [row] });
  }
  return groups;
}

export type DayHeading = { key: 'today' | 'yesterday' } | { key: 'date'; date: Date; withYear: boolean };

export function dayHeading(date: Date, now: Date): DayHeading {
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const diff = Math.round((today.getTime() - date.getTime()) / 86400000);
  if (diff === 0) return { key: 'today' };
  if (diff === 1) return { key: 'yesterday' };
  return { key: 'date', date, withYear: date.getFullYear() !== now.getFullYear() };
}

export function capitalise(text: string): string {
  return text ? text.charAt(0).toLocaleUpperCase('nb') + text.slice(1) : text;
}

// What to tell after a saved correction: a stored one is "saved"; a cleared one (the box equal to
// the application's text) tells "removed" only when there was one before.
export function correctionOutcome(hadCorrection: boolean, storedCorrection: string | null): 'saved' | 'removed' | null {
  if (storedCorrection !== null) return 'saved';
  return hadCorrection ? 'removed' : null;
}
