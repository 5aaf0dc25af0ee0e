// The rules of the first-run guide as plain functions: which steps show, where the flow starts,
// where next and back lead, and what the progress header says.
import type { Platform } from '../lib/platform';

export const STEPS = ['velkommen', 'tilgang', 'konto', 'kanal', 'modeller', 'prov', 'stil', 'ferdig'] as const;
export type Step = (typeof STEPS)[number];

export const STIL_SUBSTEPS = 4;
const LAST_SUB = STIL_SUBSTEPS - 1;

export function isStep(value: unknown): value is Step {
  return typeof value === 'string' && (STEPS as readonly string[]).includes(value);
}

export interface Shown {
  // The back end asked for the channel question and the user has not gone past it.
  kanal: boolean;
  // The flow started at the style step.
  stil: boolean;
}

export function shownSteps(shown: Shown): Step[] {
  return STEPS.filter((s) => (s === 'kanal' ? shown.kanal : s === 'stil' ? shown.stil : true));
}

export interface Start {
  step: Step;
  sub: number;
  // The flow continues a step stored by an earlier run.
  resumed: boolean;
  // The style step is part of this flow.
  stil: boolean;
}

const ROUTE = /^#\/onboarding\/([^/]*)(?:\/(.*))?$/;
const RESUMES: readonly Step[] = ['tilgang', 'konto', 'prov', 'ferdig'];

function subFrom(text: string | undefined): number {
  const n = text !== undefined && /^\d+$/.test(text) ? Number(text) : 1;
  return Math.min(LAST_SUB, Math.max(0, n - 1));
}

// The route wins; then on Windows the stored step; style-only mode always starts at its step.
export function startStep(opts: { hash: string; platform: Platform; stored: string | null; slikOnly: boolean }): Start {
  if (opts.slikOnly) return { step: 'stil', sub: 0, resumed: false, stil: true };
  const route = ROUTE.exec(opts.hash);
  if (route) {
    const step = isStep(route[1]) ? route[1] : 'velkommen';
    return { step, sub: subFrom(route[2]), resumed: false, stil: step === 'stil' };
  }
  if (opts.platform === 'windows' && opts.stored) {
    if ((RESUMES as readonly string[]).includes(opts.stored)) return { step: opts.stored as Step, sub: 0, resumed: true, stil: false };
    if (opts.stored === 'kanal') return { step: 'konto', sub: 0, resumed: true, stil: false };
  }
  return { step: 'velkommen', sub: 0, resumed: false, stil: false };
}

// A resumed flow beyond the account step goes back to it when nobody is signed in.
export function signedOutReturn(step: Step, resumed: boolean, signedIn: boolean): Step {
  if (!resumed || signedIn) return step;
  return STEPS.indexOf(step) > STEPS.indexOf('konto') ? 'konto' : step;
}

export interface Position {
  step: Step;
  sub: number;
}

// Where next (+1) or back (-1) leads from a position; null at either end. Inside the style step
// next and back walk its sub-steps first; entering it forward lands on the first, backward on the
// last.
export function move(steps: Step[], at: Position, dir: 1 | -1): Position | null {
  if (at.step === 'stil') {
    const sub = at.sub + dir;
    if (sub >= 0 && sub <= LAST_SUB) return { step: 'stil', sub };
  }
  const i = steps.indexOf(at.step);
  const j = i + dir;
  if (i < 0 || j < 0 || j >= steps.length) return null;
  const step = steps[j];
  return { step, sub: step === 'stil' ? (dir > 0 ? 0 : LAST_SUB) : 0 };
}

// Input simulation and the shortcuts start once the access step lies behind (Windows).
export function wantsInitialisers(platform: Platform, step: Step): boolean {
  return platform === 'windows' && STEPS.indexOf(step) > STEPS.indexOf('tilgang');
}

export type Segment = 'done' | 'now' | 'todo';

export interface Progress {
  n: number;
  total: number;
  segments: Segment[];
}

// One segment per shown step but the channel question, which counts as the account step.
export function progress(steps: Step[], current: Step): Progress {
  const counted = steps.filter((s) => s !== 'kanal');
  const here = counted.indexOf(current === 'kanal' ? 'konto' : current);
  return {
    n: here + 1,
    total: counted.length,
    segments: counted.map((_, i) => (i < here ? 'done' : i === here ? 'now' : 'todo')),
  };
}

// The channel answers in the order the step shows them; "hopp" is the skip button's.
export const KANAL_ANSWERS = ['google', 'ki', 'linkedin', 'youtube', 'sosiale', 'kollega', 'jobben', 'foredrag', 'presse', 'annet'] as const;

// The first answer goes out; every later click is ignored.
export function firstAnswerOnly<T>(send: (answer: T) => void): (answer: T) => boolean {
  let sent = false;
  return (answer) => {
    if (sent) return false;
    sent = true;
    send(answer);
    return true;
  };
}
