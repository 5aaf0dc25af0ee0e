// The pill page's state and how each back-end event changes it. Timers, frames and commands stay
// in the component; everything here is a plain function of the state and one action.
import { smoothLevels } from './levels';
import type { Glass } from './glass';
import type { OpptakStatus, StreamTextEvent } from '../theme/bindings/types.gen';

// What the pill reads of the meeting recording in progress.
export type MeetingStatus = Pick<OpptakStatus, 'sekunder' | 'mikrofon' | 'system' | 'dempet'>;

export type StreamText = StreamTextEvent;

export interface PageState {
  state: string;
  visible: boolean;
  leaving: boolean;
  showCount: number;
  captureReady: boolean;
  locked: boolean;
  modelLoading: boolean;
  modelLoadingLong: boolean;
  levels16: number[];
  bars9: number[];
  lastLevels: number[] | null;
  stream: StreamText;
  phase: 'listening' | 'working';
  workKind: 'transcribing' | 'polishing';
  elapsed: number;
  position: 'top' | 'bottom';
  meetingActive: boolean;
  meeting: MeetingStatus | null;
  stopping: boolean;
  stopFailed: boolean;
  mutePending: boolean | null;
  glass: Glass;
  card: number; // a new number starts a fresh streaming card
}

export const RESTING = new Set(['meeting', 'saved', 'not_saved']);

export function initialState(glass: Glass = 'green'): PageState {
  return {
    state: 'recording',
    visible: false,
    leaving: false,
    showCount: 0,
    captureReady: false,
    locked: false,
    modelLoading: false,
    modelLoadingLong: false,
    levels16: new Array(16).fill(0),
    bars9: new Array(9).fill(0),
    lastLevels: null,
    stream: { committed: '', tentative: '' },
    phase: 'listening',
    workKind: 'transcribing',
    elapsed: 0,
    position: 'bottom',
    meetingActive: false,
    meeting: null,
    stopping: false,
    stopFailed: false,
    mutePending: null,
    glass,
    card: 0,
  };
}

export type Action =
  | { type: 'show'; state: string }
  | { type: 'hide' }
  | { type: 'left' }
  | { type: 'position'; position: unknown }
  | { type: 'recording-ready' }
  | { type: 'mic-level'; levels: unknown }
  | { type: 'recording-state'; phase: unknown }
  | { type: 'stream-text'; text: unknown }
  | { type: 'stream-phase'; phase: unknown; kind: unknown }
  | { type: 'model'; event: 'started' | 'long' | 'done' }
  | { type: 'meeting-active'; active: boolean }
  | { type: 'meeting-status'; status: MeetingStatus | null }
  | { type: 'muted'; muted: boolean }
  | { type: 'mute-pending'; value: boolean | null }
  | { type: 'stop-start' }
  | { type: 'stop-failed'; failed: boolean }
  | { type: 'tick' }
  | { type: 'glass'; glass: Glass };

function shown(s: PageState): PageState {
  return { ...s, visible: true, leaving: false };
}

function numbers(v: unknown): number[] | null {
  if (!Array.isArray(v)) return null;
  return v.map((x) => (typeof x === 'number' && Number.isFinite(x) ? x : 0));
}

export function reduce(s: PageState, a: Action): PageState {
  switch (a.type) {
    case 'show': {
      if (RESTING.has(a.state)) {
        const next = { ...s, state: a.state };
        if (a.state === 'meeting') next.meetingActive = true;
        else next.stopping = false;
        return shown(next);
      }
      let next = { ...s };
      if (a.state === 'recording' || a.state === 'streaming') {
        next = {
          ...next,
          captureReady: false,
          levels16: new Array(16).fill(0),
          bars9: new Array(9).fill(0),
          lastLevels: null,
          stream: { committed: '', tentative: '' },
          locked: false,
          elapsed: 0,
        };
      }
      next.state = a.state;
      if (a.state === 'streaming') {
        next = { ...next, phase: 'listening', workKind: 'transcribing', elapsed: 0, card: s.card + 1 };
      }
      next.showCount = s.showCount + 1;
      return shown(next);
    }
    case 'hide':
      return { ...s, captureReady: false, stopping: false, leaving: true };
    case 'left':
      return { ...s, visible: false, leaving: false };
    case 'position':
      return { ...s, position: a.position === 'top' ? 'top' : 'bottom' };
    case 'recording-ready':
      return { ...s, elapsed: 0, captureReady: true };
    case 'mic-level': {
      const levels = numbers(a.levels);
      if (!levels) return s;
      const target = Array.from({ length: 16 }, (_, i) => levels[i] ?? 0);
      const levels16 = smoothLevels(s.levels16, target);
      const bars9 = s.state === 'streaming' ? Array.from({ length: 9 }, (_, i) => levels16[i]) : s.bars9;
      return { ...s, lastLevels: levels, levels16, bars9 };
    }
    case 'recording-state':
      if (a.phase === 'locked') return { ...s, locked: true };
      if (a.phase === 'started') return { ...s, locked: false };
      return s;
    case 'stream-text': {
      const t = (a.text ?? {}) as Partial<StreamText>;
      return { ...s, stream: { committed: typeof t.committed === 'string' ? t.committed : '', tentative: typeof t.tentative === 'string' ? t.tentative : '' } };
    }
    case 'stream-phase': {
      const phase = a.phase === 'working' ? 'working' : a.phase === 'listening' ? 'listening' : s.phase;
      const workKind = a.kind === 'polishing' ? 'polishing' : a.kind === 'transcribing' ? 'transcribing' : s.workKind;
      return { ...s, phase, workKind };
    }
    case 'model':
      if (a.event === 'started') return { ...s, modelLoading: true };
      if (a.event === 'long') return s.modelLoading ? { ...s, modelLoadingLong: true } : s;
      return { ...s, modelLoading: false, modelLoadingLong: false };
    case 'meeting-active':
      return a.active ? { ...s, meetingActive: true } : { ...s, meetingActive: false, meeting: null };
    case 'meeting-status':
      return a.status ? { ...s, meeting: a.status } : { ...s, meetingActive: false };
    case 'muted':
      return { ...s, mutePending: null, meeting: s.meeting ? { ...s.meeting, dempet: a.muted } : s.meeting };
    case 'mute-pending':
      return { ...s, mutePending: a.value };
    case 'stop-start':
      return { ...s, stopping: true };
    case 'stop-failed':
      return a.failed ? { ...s, stopping: false, stopFailed: true } : { ...s, stopFailed: false };
    case 'tick':
      return { ...s, elapsed: s.elapsed + 1 };
    case 'glass':
      return { ...s, glass: a.glass };
  }
}

// The elapsed timer counts only while the microphone delivers into a shown recording.
export function timerRuns(s: PageState): boolean {
  return (s.state === 'recording' || s.state === 'streaming') && s.visible && s.captureReady;
}

export function shownMuted(s: PageState): boolean {
  return s.mutePending ?? s.meeting?.dempet === true;
}

// The text area opens with text, or when a model has loaded for long; once open during the
// listening phase it stays open.
export function cardOpens(s: PageState): boolean {
  return s.stream.committed !== '' || s.stream.tentative !== '' || s.modelLoadingLong;
}
