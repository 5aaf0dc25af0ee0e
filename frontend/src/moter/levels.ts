// The level meter: a level of 0 to 1 lifted so that speech shows, and five bars of it.
export const BAR_WEIGHTS = [0.55, 0.8, 1, 0.8, 0.55] as const;

export function meterLevel(v: number): number {
  const x = Number.isFinite(v) ? Math.max(0, v) : 0;
  return Math.min(1, Math.pow(x * 1.6, 0.6));
}

// Each bar's height as a share of the meter's.
export function barHeights(v: number): number[] {
  const n = meterLevel(v);
  return BAR_WEIGHTS.map((w) => 0.18 + 0.82 * n * w);
}
