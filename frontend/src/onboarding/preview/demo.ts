// The demo laptop's two scripts: each step at a fixed time from the start of its script, and the
// frame the laptop shows at any moment.
import type { Script } from './samples';

export type Action = 'reset' | 'point' | 'click' | 'press' | 'lift' | 'release' | 'land';

export interface DemoScript {
  steps: [number, Action][];
  length: number;
  still: number;
}

export const SCRIPTS: Record<Script, DemoScript> = {
  hold: {
    steps: [[0, 'reset'], [300, 'point'], [1200, 'click'], [2400, 'press'], [4400, 'release'], [5200, 'land']],
    length: 7200,
    still: 3400,
  },
  tap: {
    steps: [[0, 'reset'], [300, 'point'], [1200, 'click'], [2400, 'press'], [2580, 'lift'], [5400, 'press'], [5580, 'release'], [6180, 'land']],
    length: 8180,
    still: 4000,
  },
};

export const REDUCED_SWAP_MS = 5000;

export interface Frame {
  pointer: 'parked' | 'field' | 'hidden';
  focused: boolean;
  keysDown: boolean;
  pill: 'hidden' | 'recording' | 'transcribing';
  typed: boolean;
  // Which of the subtitle's three phrases is lit: click, press, release (-1 before any).
  lit: number;
}

const RESET: Frame = { pointer: 'parked', focused: false, keysDown: false, pill: 'hidden', typed: false, lit: -1 };

function apply(f: Frame, action: Action): Frame {
  switch (action) {
    case 'reset':
      return RESET;
    case 'point':
      return { ...f, pointer: 'field' };
    case 'click':
      return { ...f, focused: true, lit: 0 };
    case 'press':
      return { ...f, keysDown: true, pointer: 'hidden', pill: 'recording', lit: Math.max(f.lit, 1) };
    case 'lift':
      return { ...f, keysDown: false };
    case 'release':
      return { ...f, keysDown: false, pill: 'transcribing', lit: 2 };
    case 'land':
      return { ...f, pill: 'hidden', typed: true };
  }
}

// Every step up to and including `ms`.
export function frameAt(script: Script, ms: number): Frame {
  let f = RESET;
  for (const [at, action] of SCRIPTS[script].steps) if (at <= ms) f = apply(f, action);
  return f;
}

// The times at which the frame changes, after `ms`, within the script.
export function nextChange(script: Script, ms: number): number | null {
  const next = SCRIPTS[script].steps.find(([at]) => at > ms);
  return next ? next[0] : null;
}

export const BAR_COUNT = 9;
export const IDLE_BAR = 3;
export const STILL_BARS = [5, 9, 14, 18, 12, 16, 10, 7, 4];

// Reduced motion shows the still frames, the scripts taking turns.
export function reducedScript(elapsedMs: number): Script {
  return Math.floor(elapsedMs / REDUCED_SWAP_MS) % 2 === 0 ? 'hold' : 'tap';
}
