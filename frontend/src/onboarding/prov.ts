// The try step's state machine: what each dictation event does to the status and the result.
export type Activity = 'idle' | 'listening' | 'locked' | 'writing';

export type Result =
  | { kind: 'typed'; said: string; written: string; wait: number }
  | { kind: 'outside' }
  | { kind: 'nothing' }
  | { kind: 'failed'; card: string | null };

export interface TryState {
  activity: Activity;
  result: Result | null;
  started: boolean;
  // The reason of a cloud card whose text was not written.
  card: string | null;
}

export const initialTry: TryState = { activity: 'idle', result: null, started: false, card: null };

export type TryEvent =
  | { type: 'recording-error' }
  | { type: 'sky-kort'; grunn: string; skrevet: boolean }
  | { type: 'state'; phase: string }
  | { type: 'complete'; outcome: string; raw: string; text: string; wait: number; focused: boolean }
  | { type: 'reset' };

export function tryReducer(s: TryState, e: TryEvent): TryState {
  switch (e.type) {
    case 'recording-error':
      return { ...s, started: true };
    case 'sky-kort':
      return { ...s, started: true, card: e.skrevet ? s.card : e.grunn };
    case 'state':
      if (e.phase === 'started') return { ...s, started: true, card: null, activity: 'listening' };
      if (e.phase === 'locked') return { ...s, started: true, activity: 'locked' };
      if (e.phase === 'cancelled') return { ...s, activity: 'idle' };
      return { ...s, started: true, activity: 'writing' };
    case 'complete': {
      const idle = { ...s, activity: 'idle' as const };
      if (e.outcome === 'silent' || e.outcome === 'empty') return { ...idle, result: { kind: 'nothing' } };
      if (e.outcome === 'failed') return { ...idle, result: { kind: 'failed', card: s.card } };
      if (!e.focused) return { ...idle, result: { kind: 'outside' } };
      return { ...idle, result: { kind: 'typed', said: e.raw, written: e.text, wait: e.wait } };
    }
    case 'reset':
      return { ...s, result: null };
  }
}

// The wait in seconds with one decimal, in the page language's number format.
export function formatWait(seconds: number, language: string): string {
  const locale = language.toLowerCase().startsWith('nb') || language.toLowerCase().startsWith('no') ? 'nb-NO' : 'en-GB';
  return `${new Intl.NumberFormat(locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(seconds)} s`;
}
