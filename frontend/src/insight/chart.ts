// The words chart: smoothed values, scale and a monotone cubic path over a 600 × 120 plot.
export const chartWidth = 600;
export const smoothingDays = 14;

export function smoothed(values: number[]): number[] {
  if (values.length <= smoothingDays) return values.slice();
  return values.map((v, i) => {
    let s = 2 * v;
    let n = 2;
    if (i > 0) (s += values[i - 1]), n++;
    if (i < values.length - 1) (s += values[i + 1]), n++;
    return s / n;
  });
}

export function scaleOf(values: number[], before: number[]): number {
  return Math.max(1, ...values, ...before);
}

export const xAt = (i: number, m: number) => (m < 2 ? chartWidth : (i / (m - 1)) * chartWidth);
export const yAt = (v: number, q: number) => 117 - (108 * v) / q;

export type Point = [number, number];

// Tangents that never overshoot: flat where the slope changes sign.
export function monotonePath(points: Point[]): string {
  if (!points.length) return '';
  const f = (n: number) => Number(n.toFixed(2));
  if (points.length === 1) return `M${f(points[0][0])},${f(points[0][1])}`;
  const h: number[] = [];
  const s: number[] = [];
  for (let i = 0; i < points.length - 1; i++) {
    h.push(points[i + 1][0] - points[i][0]);
    s.push(h[i] === 0 ? 0 : (points[i + 1][1] - points[i][1]) / h[i]);
  }
  const t: number[] = [s[0]];
  for (let i = 1; i < points.length - 1; i++) {
    const s0 = s[i - 1];
    const s1 = s[i];
    if (s0 === 0 || s1 === 0 || Math.sign(s0) !== Math.sign(s1)) t.push(0);
    else {
      const h0 = h[i - 1];
      const h1 = h[i];
      t.push((3 * (h0 + h1)) / ((2 * h1 + h0) / s0 + (h1 + 2 * h0) / s1));
    }
  }
  t.push(s[s.length - 1]);
  let d = `M${f(points[0][0])},${f(points[0][1])}`;
  for (let i = 0; i < points.length - 1; i++) {
    const [x0, y0] = points[i];
    const [x1, y1] = points[i + 1];
    const w = h[i] / 3;
    d += `C${f(x0 + w)},${f(y0 + t[i] * w)},${f(x1 - w)},${f(y1 - t[i + 1] * w)},${f(x1)},${f(y1)}`;
  }
  return d;
}

export function hoverIndex(fraction: number, m: number, floor: number): number {
  const lo = Math.min(floor, m - 1);
  return Math.min(m - 1, Math.max(lo, Math.round(fraction * (m - 1))));
}

export function tickIndices(m: number): number[] {
  if (m <= smoothingDays) return Array.from({ length: m }, (_, i) => i);
  const out: number[] = [];
  for (let j = 0; j <= 4; j++) {
    const i = Math.round((j * (m - 1)) / 4);
    if (!out.includes(i)) out.push(i);
  }
  return out;
}
