// Ticked tasks, kept in local storage under "kvisla.steg.<meeting id>" as "<kilde_segment>|<tekst>"
// entries; older states held indexes into the task list, which are read and rewritten.
import type { NesteSteg } from './types';

// A task is known by its source segment and its text alone.
type Task = Pick<NesteSteg, 'kilde_segment' | 'tekst'>;

export const tickedKey = (id: string) => `kvisla.steg.${id}`;

export function taskKey(step: Task): string {
  return `${step.kilde_segment ?? ''}|${step.tekst ?? ''}`;
}

export function readTicked(id: string, steps: Task[], storage: Storage = localStorage): Set<string> {
  let raw: unknown;
  try {
    raw = JSON.parse(storage.getItem(tickedKey(id)) ?? '[]');
  } catch {
    raw = [];
  }
  if (!Array.isArray(raw)) return new Set();
  let rewritten = false;
  const out = new Set<string>();
  for (const entry of raw) {
    if (typeof entry === 'number') {
      rewritten = true;
      const step = steps[entry];
      if (Number.isInteger(entry) && step) out.add(taskKey(step));
    } else if (typeof entry === 'string') {
      out.add(entry);
    }
  }
  if (rewritten) writeTicked(id, out, storage);
  return out;
}

export function writeTicked(id: string, ticked: Set<string>, storage: Storage = localStorage): void {
  try {
    if (ticked.size === 0) storage.removeItem(tickedKey(id));
    else storage.setItem(tickedKey(id), JSON.stringify([...ticked]));
  } catch {
    // A full or refused storage keeps the ticks for this view only.
  }
}

export function forgetTicked(id: string, storage: Storage = localStorage): void {
  try {
    storage.removeItem(tickedKey(id));
  } catch {
    // nothing kept
  }
}
