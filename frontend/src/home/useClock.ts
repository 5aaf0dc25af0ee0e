// A clock for the page that ticks just after every minute boundary, and at once when the window
// is shown again or gains focus.
import { useEffect, useState } from 'react';

export function msToNextTick(now: Date): number {
  return 60_000 - (now.getSeconds() * 1000 + now.getMilliseconds()) + 50;
}

export function useMinuteClock(onDateChange?: () => void): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    let last = new Date();
    let timer: ReturnType<typeof setTimeout>;
    const tick = () => {
      const current = new Date();
      if (current.toDateString() !== last.toDateString()) onDateChange?.();
      last = current;
      setNow(current);
    };
    const schedule = () => {
      timer = setTimeout(() => {
        tick();
        schedule();
      }, msToNextTick(new Date()));
    };
    schedule();
    const onVisible = () => {
      if (document.visibilityState === 'visible') tick();
    };
    window.addEventListener('focus', tick);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('focus', tick);
      document.removeEventListener('visibilitychange', onVisible);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return now;
}
