// The habits card: busiest hour, longest dictation, and the "where" shares.
export type HourSub = 'hoursMorning' | 'hoursEvening' | 'hoursNight' | 'hoursSub';

export function busiestHour(h: number): { from: string; to: string; sub: HourSub } {
  const two = (n: number) => String(n).padStart(2, '0');
  let sub: HourSub = 'hoursSub';
  if (h >= 5 && h <= 8) sub = 'hoursMorning';
  else if (h >= 19 && h <= 22) sub = 'hoursEvening';
  else if (h === 23 || h <= 4) sub = 'hoursNight';
  return { from: two(h), to: two(h + 1), sub };
}

export type Longest =
  | { key: 'longestS'; s: number }
  | { key: 'longestM'; m: number }
  | { key: 'longest'; m: number; s: number }
  | { key: 'duration'; minutes: number };

export function longestDictation(s: number): Longest {
  if (s < 60) return { key: 'longestS', s };
  if (s >= 3600) return { key: 'duration', minutes: s / 60 };
  const m = Math.floor(s / 60);
  const rest = s % 60;
  return rest === 0 ? { key: 'longestM', m } : { key: 'longest', m, s: rest };
}

export interface ShareRow {
  kind: string;
  share: number;
  text: { key: 'pctUnder' } | { key: 'pct'; pct: number };
  width: number; // per cent of the bar
}

export function whereRows(categoryShare: Record<string, number> | null): ShareRow[] {
  return Object.entries(categoryShare ?? {})
    .filter(([, share]) => share > 0)
    .sort((a, b) => b[1] - a[1])
    .slice(0, 4)
    .map(([kind, share]) => ({
      kind,
      share,
      text: share < 0.005 ? { key: 'pctUnder' as const } : { key: 'pct' as const, pct: Math.round(share * 100) },
      width: Math.max(1, share * 100),
    }));
}
