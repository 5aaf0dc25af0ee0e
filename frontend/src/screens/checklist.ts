// The getting-started checklist: which steps are done, and whether the list, its thank-you or
// nothing shows.

export const CHECKLIST_KEY = 'kvisla.komIGang';
export const STEP_IDS = ['dikter', 'mote', 'kalender', 'ordliste', 'stil'] as const;
export type StepId = (typeof STEP_IDS)[number];

// Whether the writing-style choices were made. The choices command always answers once it exists,
// so its answer alone says nothing: then only the saved flag counts; a build without the command
// also takes the choices the onboarding kept in the page's storage.
export function styleChoicesMade(command: 'answered' | 'missing' | 'failed', flag: boolean, keptChoices: boolean): boolean {
  if (flag) return true;
  return command === 'missing' && keptChoices;
}

export interface ChecklistData {
  hasDictation: boolean;
  hasMeeting: boolean;
  calendarConnected: boolean;
  calendarAvailable: boolean;
  hasWord: boolean;
  styleChosen: boolean;
}

export interface KomIGang {
  ferdig: Partial<Record<StepId, true>>;
  sett?: boolean;
  borte?: boolean;
}

export type ChecklistView =
  | { kind: 'hidden' }
  | { kind: 'thanks' }
  | { kind: 'list'; steps: Array<{ id: StepId; done: boolean; next: boolean }>; done: number; total: number };

export function readKomIGang(storage: Storage = localStorage): KomIGang {
  try {
    const parsed = JSON.parse(storage.getItem(CHECKLIST_KEY) ?? 'null') as KomIGang | null;
    if (parsed && typeof parsed === 'object') return { ...parsed, ferdig: { ...(parsed.ferdig ?? {}) } };
  } catch {
    // A damaged record starts the checklist afresh.
  }
  return { ferdig: {} };
}

export function writeKomIGang(record: KomIGang, storage: Storage = localStorage): void {
  try {
    storage.setItem(CHECKLIST_KEY, JSON.stringify(record));
  } catch {
    // Without storage the checklist forgets between loads, nothing worse.
  }
}

// Answers what to show and the record to keep: a step seen done stays done, and showing the
// list remembers that it was seen.
export function checklist(data: ChecklistData | null, stored: KomIGang): { view: ChecklistView; record: KomIGang } {
  if (!data) return { view: { kind: 'hidden' }, record: stored };
  const doneNow: Record<StepId, boolean> = {
    dikter: data.hasDictation,
    mote: data.hasMeeting,
    kalender: data.calendarConnected,
    ordliste: data.hasWord,
    stil: data.styleChosen,
  };
  const ferdig = { ...stored.ferdig };
  for (const id of STEP_IDS) if (doneNow[id]) ferdig[id] = true;
  const record: KomIGang = { ...stored, ferdig };
  const listed = STEP_IDS.filter((id) => id !== 'kalender' || data.calendarAvailable || data.calendarConnected || ferdig.kalender);
  if (stored.borte || !ferdig.dikter) return { view: { kind: 'hidden' }, record };
  const done = listed.filter((id) => ferdig[id]).length;
  if (done === listed.length) return { view: stored.sett ? { kind: 'thanks' } : { kind: 'hidden' }, record };
  const firstOpen = listed.find((id) => !ferdig[id]);
  return {
    view: { kind: 'list', steps: listed.map((id) => ({ id, done: !!ferdig[id], next: id === firstOpen })), done, total: listed.length },
    record: { ...record, sett: true },
  };
}
