// Familiar text lengths for a word count: "omtrent halvannen kronikk".
export type Bucket = 'kort' | 'sms' | 'epost' | 'kronikk' | 'novelle' | 'roman';

const buckets: { name: Exclude<Bucket, 'kort'>; words: number }[] = [
  { name: 'sms', words: 20 },
  { name: 'epost', words: 120 },
  { name: 'kronikk', words: 800 },
  { name: 'novelle', words: 5000 },
  { name: 'roman', words: 80000 },
];

export const variants: Record<Bucket, number> = { kort: 3, sms: 4, epost: 4, kronikk: 4, novelle: 4, roman: 5 };

export interface Comparison {
  bucket: Bucket;
  key: string; // under kvisl_settings.vovediz.
  n?: number; // for the "mange" form
}

export function compareLength(t: number): Comparison | null {
  if (!Number.isFinite(t) || t <= 0) return null;
  let chosen: (typeof buckets)[number] | null = null;
  for (const b of buckets) if (b.words * 0.75 <= t) chosen = b;
  if (!chosen) return { bucket: 'kort', key: 'ting.kort' };
  const r = t / chosen.words;
  if (r < 1.25) return { bucket: chosen.name, key: `ting.${chosen.name}.like` };
  if (r < 1.75) return { bucket: chosen.name, key: `ting.${chosen.name}.halv` };
  return { bucket: chosen.name, key: `ting.${chosen.name}.mange`, n: Math.floor(r + 0.5) };
}

// Days since 1970-01-01 of the local date.
export function dayNumber(date: Date): number {
  return Math.floor(Date.UTC(date.getFullYear(), date.getMonth(), date.getDate()) / 86400000);
}

// Which wrapping line (1-based) to use: changes daily, shifted per period.
export function variantIndex(bucket: Bucket, date: Date, offset: number): number {
  return ((dayNumber(date) + offset) % variants[bucket]) + 1;
}
