// Microphone levels: the smoothing of the raw levels, the streaming card's bars and the meeting
// pill's level map.

export const RISE = 1 - Math.exp(-33 / 35);
export const FALL = 1 - Math.exp(-33 / 140);

// One step per mic-level event: quick to rise, slower to fall.
export function smoothLevels(old: readonly number[], target: readonly number[]): number[] {
  return old.map((o, i) => {
    const t = Number.isFinite(target[i]) ? target[i] : 0;
    return o + (t - o) * (t > o ? RISE : FALL);
  });
}

export function streamBarHeight(level: number): number {
  const l = Math.max(0, Number.isFinite(level) ? level : 0);
  return Math.max(3, Math.min(18, 3 + Math.pow(l, 0.7) * 15));
}

// A linear peak level mapped onto a -54..-12 dB scale.
export function meetingLevel(v: number): number {
  if (!(v > 0)) return 0;
  return Math.min(1, Math.max(0, (20 * Math.log10(v) + 54) / 42));
}
