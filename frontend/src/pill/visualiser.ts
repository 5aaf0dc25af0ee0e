// The listening bars: each bar follows the voice's loudness within an envelope that peaks in the
// middle, with a slow wobble of its own so that the bars never move in lockstep.

export interface BarConstants {
  omega: number;
  phi: number;
  release: number;
  omega2: number;
  phi2: number;
}

const fract = (x: number) => x - Math.floor(x);

// i is 1-based.
export function barConstants(i: number): BarConstants {
  const r = fract(Math.sin(i * 12.9898) * 43758.5453);
  const q = fract(Math.sin(i * 78.233) * 12345.6789);
  return {
    omega: 0.0058 + 0.0052 * r,
    phi: 2 * Math.PI * r,
    release: 150 * (0.8 + 0.45 * r),
    omega2: 0.008 + 0.009 * q,
    phi2: 2 * Math.PI * q,
  };
}

const RING = 32;

export interface Visualiser {
  n: number;
  consts: BarConstants[];
  values: number[];
  floor: number;
  hold: number;
  ring: number[]; // newest first
}

export function createVisualiser(n: number): Visualiser {
  return {
    n,
    consts: Array.from({ length: n }, (_, h) => barConstants(h + 1)),
    values: new Array(n).fill(0),
    floor: 0,
    hold: 0.5,
    ring: new Array(RING).fill(0),
  };
}

// Mean of the four largest values among indexes 0 to 10.
export function loudnessOf(levels: readonly number[]): number {
  const top = levels
    .slice(0, 11)
    .map((v) => (Number.isFinite(v) ? v : 0))
    .sort((a, b) => b - a)
    .slice(0, 4);
  return top.length ? top.reduce((s, v) => s + v, 0) / top.length : 0;
}

function gate(v: Visualiser, loudness: number, dt: number): number {
  if (loudness < v.floor) v.floor = loudness;
  else v.floor = Math.min(0.3, v.floor + (0.08 * dt) / 1000, loudness);
  const o = Math.min(1, Math.max(0, (loudness - v.floor - 0.06) / (1 - v.floor - 0.06)));
  v.hold = Math.max(0.5, o, v.hold - (0.12 * dt) / 1000);
  const gated = Math.min(1, (o / v.hold) * 0.9);
  return Math.pow(gated, 0.85);
}

export function targets(v: Visualiser, input: readonly number[] | number | null, t: number, dt: number): number[] {
  const c = (v.n - 1) / 2;
  const out = new Array(v.n).fill(0);
  if (input === null) return out;
  if (typeof input === 'number') {
    const m = gate(v, input, dt);
    v.ring.unshift(m);
    v.ring.length = RING;
  } else {
    const m = gate(v, loudnessOf(input), dt);
    if (m <= 0) return out;
    const peak = Math.max(0.05, ...input.slice(0, 11).map((x) => (Number.isFinite(x) ? x : 0)));
    for (let h = 0; h < v.n; h++) {
      const d = c > 0 ? Math.abs(h - c) / c : 0;
      const e = 1 - 0.62 * Math.pow(d, 1.5);
      const k = v.consts[h];
      const wobble = 1 + 0.16 * Math.sin(t * k.omega + k.phi);
      const band = 1 + Math.round(d * 8) + (h > c ? 1 : 0);
      const w = Math.min(1, (input[band] ?? 0) / peak);
      out[h] = Math.min(1, m * e * (0.55 + 0.45 * w) * wobble);
    }
    return out;
  }
  for (let h = 0; h < v.n; h++) {
    const d = c > 0 ? Math.abs(h - c) / c : 0;
    const e = 1 - 0.62 * Math.pow(d, 1.5);
    const k = v.consts[h];
    const wobble = 1 + 0.16 * Math.sin(t * k.omega + k.phi);
    const back = Math.round(Math.abs(h - c) * 2) + (h > c ? 1 : 0);
    const intensity = 0.5 + 0.5 * Math.sin(t * k.omega2 + k.phi2);
    out[h] = Math.min(1, (v.ring[back] ?? 0) * e * (0.55 + 0.45 * intensity) * wobble);
  }
  return out;
}

// One animation frame: values move towards their targets, rising fast and falling with each
// bar's own release.
export function step(v: Visualiser, input: readonly number[] | number | null, t: number, dtRaw: number): number[] {
  const dt = Math.min(100, Math.max(0, dtRaw));
  const goal = targets(v, input, t, dt);
  for (let h = 0; h < v.n; h++) {
    const cur = v.values[h];
    const k = goal[h] > cur ? 1 - Math.exp(-dt / 28) : 1 - Math.exp(-dt / v.consts[h].release);
    v.values[h] = cur + (goal[h] - cur) * k;
  }
  return v.values;
}

export function barHeight(value: number): number {
  return 1.5 + 11.5 * value;
}

export function smoothstep(e0: number, e1: number, x: number): number {
  const t = Math.min(1, Math.max(0, (x - e0) / (e1 - e0)));
  return t * t * (3 - 2 * t);
}

export function barBrightness(value: number): number {
  return smoothstep(0.04, 0.45, value);
}
