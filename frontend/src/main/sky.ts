// The sky band behind the pages changes with the day: four scenes in turn.
import { useEffect, useState } from 'react';

export const skies = ['reine', 'geiranger', 'lysefjorden', 'hellesylt'] as const;
export type Sky = (typeof skies)[number];

// Whole days from 1970-01-01 to today's local date, counted as a UTC date.
export function skyFor(now: Date): Sky {
  const days = Math.floor(Date.UTC(now.getFullYear(), now.getMonth(), now.getDate()) / 86_400_000);
  return skies[((days % 4) + 4) % 4];
}

export function useSky(): Sky {
  const [sky, setSky] = useState(() => skyFor(new Date()));
  useEffect(() => {
    const timer = setInterval(() => setSky(skyFor(new Date())), 600_000);
    return () => clearInterval(timer);
  }, []);
  return sky;
}
