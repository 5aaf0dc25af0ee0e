// The pill's width is the sum of the parts it draws, rounded up, so that its shape grows and
// shrinks with exactly what it shows.
import type { VisualState } from './visual';

export const PILL_HEIGHT = 28;
export const BUTTON = 18;
export const DOT_PART = 10 + 6 + 7; // lead space, dot, gap
export const WAVE13 = 13 * 1.5 + 12 * 1.5;
export const WAVE9 = 9 * 1.5 + 8 * 1.5;
export const NOTICE_UNMEASURED = 120;
export const COLLAPSED = { width: 40, height: 7 };

export function timerWidth(seconds: number): number {
  if (seconds < 600) return 22;
  if (seconds < 3600) return 27;
  if (seconds < 36000) return 36;
  return 44;
}

// m:ss below an hour, then h:mm:ss.
export function formatTimer(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const two = (n: number) => String(n).padStart(2, '0');
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h > 0 ? `${h}:${two(m)}:${two(s % 60)}` : `${m}:${two(s % 60)}`;
}

export interface WidthInput {
  hovered: boolean;
  meetingDot: boolean;
  muted: boolean;
  seconds: number; // the meeting timer
  measured?: number; // a notice's content width
}

// The parts laid out from left to right; the component draws the same list.
export type Part = 'space' | 'button' | 'dot' | 'wave13' | 'wave9' | 'timer';

export function pillParts(visual: VisualState, o: WidthInput): [Part, number][] {
  const sp = (n: number): [Part, number] => ['space', n];
  const btn: [Part, number] = ['button', BUTTON];
  const dot: [Part, number] = ['dot', DOT_PART];
  const wave13: [Part, number] = ['wave13', WAVE13];
  const wave9: [Part, number] = ['wave9', WAVE9];
  const timer: [Part, number] = ['timer', timerWidth(o.seconds)];
  switch (visual) {
    case 'listening':
    case 'locked': {
      const open = visual === 'locked' || o.hovered;
      if (!open) return o.meetingDot ? [dot, wave13, sp(12)] : [sp(12), wave13, sp(12)];
      return o.meetingDot ? [dot, btn, sp(6), wave13, sp(6), btn, sp(5)] : [sp(5), btn, sp(8), wave13, sp(8), btn, sp(5)];
    }
    case 'writing':
      if (!o.hovered) return o.meetingDot ? [dot, wave13, sp(12)] : [sp(12), wave13, sp(12)];
      return o.meetingDot ? [dot, btn, sp(6), wave13, sp(10)] : [sp(5), btn, sp(8), wave13, sp(12)];
    case 'meeting':
      if (o.hovered) return [dot, timer, sp(6), wave9, sp(6), btn, sp(5), btn, sp(6)];
      if (o.muted) return [dot, timer, sp(6), wave9, sp(6), btn, sp(7)];
      return [dot, timer, sp(6), wave9, sp(12)];
    case 'stopping':
      return [dot, wave9, sp(5), btn, sp(5)];
    default:
      return [];
  }
}

export function pillWidth(visual: VisualState, o: WidthInput): number {
  const parts = pillParts(visual, o);
  if (parts.length === 0) return Math.ceil(o.measured ?? NOTICE_UNMEASURED);
  return Math.ceil(parts.reduce((sum, [, w]) => sum + w, 0));
}

export const CARD_WIDTH = { closed: 184, open: 392, working: 216 };

// The window can be narrower than the pill's own size: the back end narrows it to a small screen's
// work area. The pill then keeps this much room to each window edge and is never wider.
export const WINDOW_EDGE = 4;

export function roomIn(windowWidth: number): number {
  return Math.max(0, Math.floor(windowWidth - 2 * WINDOW_EDGE));
}

// A notice wider than the room wraps onto more lines within the room instead of being cut off.
export function fitWidth(width: number, windowWidth: number): { width: number; wraps: boolean } {
  const room = roomIn(windowWidth);
  return width > room ? { width: room, wraps: true } : { width, wraps: false };
}
