// The practice screen's reading of live dictations: whether a take is held or tapped, what came
// of it, which lessons are done, and what the guide says.
import type { RecordingPhase, TranscriptionOutcome } from '../../theme/bindings/types.gen';

export type Take = 'hold' | 'tap';
export type PracticePhase = 'idle' | 'listening' | 'typing';
export type Outcome = 'silent' | 'noWords' | 'nothingTyped' | 'doneHold' | 'doneTap';

export const TAKE_MARGIN_MS = 150;
export const WATCH_AFTER_MS = 400;
export const OUTCOME_AFTER_WATCH_MS = 500;
export const NO_WORDS_MS = 5000;
export const LESSON_MESSAGE_MS = 2000;

export interface Lessons {
  hold: boolean;
  tap: boolean;
}

export interface PracticeState {
  phase: PracticePhase;
  take: Take | null;
  watch: boolean;
  outcome: Outcome | null;
  finale: boolean;
  // The last dictation's figures, for the slow line.
  last: { audio: number; wait: number } | null;
}

export const INITIAL: PracticeState = { phase: 'idle', take: null, watch: false, outcome: null, finale: false, last: null };

export interface Completion {
  outcome: TranscriptionOutcome;
  audioSeconds: number;
  waitSeconds: number;
  // Whether the note and the window had the focus when the text arrived.
  focused: boolean;
}

export interface PracticeHost {
  holdThresholdMs: () => number;
  lessons: () => Lessons;
  markLesson: (take: Take) => void;
  refreshDevices: () => void;
  onChange: (state: PracticeState) => void;
}

// Timers go through the page's clock, so tests can drive them.
export class Practice {
  state: PracticeState = INITIAL;
  private takeTimer: ReturnType<typeof setTimeout> | null = null;
  private watchTimer: ReturnType<typeof setTimeout> | null = null;
  private outcomeTimer: ReturnType<typeof setTimeout> | null = null;
  private clearTimer: ReturnType<typeof setTimeout> | null = null;
  private typingSince: number | null = null;
  private watchSince: number | null = null;

  constructor(private readonly host: PracticeHost) {}

  private set(patch: Partial<PracticeState>): void {
    this.state = { ...this.state, ...patch };
    this.host.onChange(this.state);
  }

  private clear(timer: 'takeTimer' | 'watchTimer' | 'outcomeTimer' | 'clearTimer'): void {
    const t = this[timer];
    if (t) clearTimeout(t);
    this[timer] = null;
  }

  dispose(): void {
    for (const t of ['takeTimer', 'watchTimer', 'outcomeTimer', 'clearTimer'] as const) this.clear(t);
  }

  recordingState(phase: RecordingPhase): void {
    if (this.state.finale) return;
    if (phase === 'started') {
      this.clear('takeTimer');
      this.clear('watchTimer');
      this.typingSince = null;
      this.watchSince = null;
      this.set({ phase: 'listening', take: null, watch: false });
      this.takeTimer = setTimeout(() => {
        this.takeTimer = null;
        if (this.state.take === null && this.state.phase !== 'idle') this.set({ take: 'hold' });
      }, this.host.holdThresholdMs() + TAKE_MARGIN_MS);
      return;
    }
    if (phase === 'locked') {
      this.clear('takeTimer');
      this.set({ take: 'tap' });
      return;
    }
    if (phase === 'cancelled') {
      this.clear('takeTimer');
      this.clear('watchTimer');
      this.typingSince = null;
      this.watchSince = null;
      this.set({ phase: 'idle', take: null, watch: false, outcome: null });
      return;
    }
    if (this.state.phase === 'typing') return;
    // Any other phase ends the listening: the text is on its way.
    this.set({ phase: 'typing' });
    this.typingSince = Date.now();
    this.clear('watchTimer');
    this.watchTimer = setTimeout(() => {
      this.watchTimer = null;
      this.watchSince = Date.now();
      if (this.state.phase === 'typing') this.set({ watch: true });
    }, WATCH_AFTER_MS);
  }

  // Shown no sooner than half a second after "watch" came up, so the user sees it.
  completed(c: Completion): void {
    if (this.state.finale) return;
    const now = Date.now();
    let due = now;
    if (this.watchSince !== null) due = this.watchSince + OUTCOME_AFTER_WATCH_MS;
    else if (this.typingSince !== null) due = this.typingSince + WATCH_AFTER_MS + OUTCOME_AFTER_WATCH_MS;
    this.clear('outcomeTimer');
    if (due <= now) this.settle(c);
    else
      this.outcomeTimer = setTimeout(() => {
        this.outcomeTimer = null;
        this.settle(c);
      }, due - now);
  }

  private settle(c: Completion): void {
    const take = this.state.take ?? 'hold';
    this.clear('takeTimer');
    this.clear('watchTimer');
    this.clear('clearTimer');
    this.typingSince = null;
    this.watchSince = null;
    const done = { phase: 'idle' as const, take: null, watch: false, last: { audio: c.audioSeconds, wait: c.waitSeconds } };
    if (c.outcome === 'failed') return this.set({ ...done, outcome: null });
    if (c.outcome === 'silent') {
      this.host.refreshDevices();
      return this.set({ ...done, outcome: 'silent' });
    }
    if (c.outcome === 'empty') {
      this.set({ ...done, outcome: 'noWords' });
      this.clearLater('noWords', NO_WORDS_MS);
      return;
    }
    if (!c.focused) return this.set({ ...done, outcome: 'nothingTyped' });
    const lessons = this.host.lessons();
    if (lessons[take]) return this.set({ ...done, outcome: null });
    this.host.markLesson(take);
    const after = { ...lessons, [take]: true };
    if (after.hold && after.tap) return this.set({ ...done, outcome: null, finale: true });
    const outcome = take === 'hold' ? 'doneHold' : 'doneTap';
    this.set({ ...done, outcome });
    this.clearLater(outcome, LESSON_MESSAGE_MS);
  }

  private clearLater(outcome: Outcome, ms: number): void {
    this.clearTimer = setTimeout(() => {
      this.clearTimer = null;
      if (this.state.outcome === outcome) this.set({ outcome: null });
    }, ms);
  }

  // The note or the window got the focus back.
  focused(): void {
    if (this.state.outcome === 'nothingTyped') this.set({ outcome: null });
  }

  // A microphone was picked from the silent message.
  clearOutcome(): void {
    this.clear('clearTimer');
    if (this.state.outcome !== null) this.set({ outcome: null });
  }
}

export type Guide =
  | { kind: 'giveFive'; button: boolean }
  | { kind: 'capture' }
  | { kind: 'watch' }
  | { kind: 'tapAgain' }
  | { kind: 'letGo' }
  | { kind: 'outcome'; outcome: Outcome }
  | { kind: 'hold' }
  | { kind: 'tapNext' };

// First match wins.
export function guideFor(s: PracticeState, capturing: boolean, lessons: Lessons): Guide {
  if (s.finale) return { kind: 'giveFive', button: false };
  if (capturing) return { kind: 'capture' };
  if (s.phase === 'typing' && s.watch) return { kind: 'watch' };
  if ((s.phase === 'listening' || s.phase === 'typing') && s.take) return { kind: s.take === 'tap' ? 'tapAgain' : 'letGo' };
  if (s.outcome) return { kind: 'outcome', outcome: s.outcome };
  if (!lessons.hold) return { kind: 'hold' };
  if (!lessons.tap) return { kind: 'tapNext' };
  return { kind: 'giveFive', button: true };
}

// The catalogue's reference: 30 s of speech may take 5 s.
export const SLOW_MIN_AUDIO_S = 5;
export const SLOW_RATIO = 6;

export function isSlow(last: { audio: number; wait: number } | null): boolean {
  return last !== null && last.audio >= SLOW_MIN_AUDIO_S && last.audio / Math.max(last.wait, 0.05) < SLOW_RATIO;
}

// One decimal below ten seconds, none from ten.
export function secondsText(seconds: number, locale: string): string {
  const digits = seconds < 10 ? 1 : 0;
  const tag = locale.toLowerCase().startsWith('nb') ? 'nb-NO' : locale;
  try {
    return new Intl.NumberFormat(tag, { minimumFractionDigits: digits, maximumFractionDigits: digits }).format(seconds);
  } catch {
    return seconds.toFixed(digits);
  }
}

export type Stage = 'try' | 'windup' | 'five' | 'fly' | 'set';
export const WINDUP_MS = 950;
export const FIVE_MS = 260;
export const FIVE_SKIP_MS = 220;
export const FLY_MS = 560;
export const PANEL_CLICK_GUARD_MS = 800;

// The stages from the practice to the done panel: the finale winds up first, a skip is quicker.
export function finishStages(how: 'finale' | 'highFive' | 'skip', reducedMotion: boolean): [Stage, number][] {
  if (reducedMotion) return [['set', 0]];
  const stages: [Stage, number][] = [];
  if (how === 'finale') stages.push(['windup', WINDUP_MS]);
  stages.push(['five', how === 'skip' ? FIVE_SKIP_MS : FIVE_MS], ['fly', FLY_MS], ['set', 0]);
  return stages;
}
