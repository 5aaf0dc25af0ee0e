// The calendar connection and the next few events, kept fresh while a component shows them.
import { useEffect, useMemo } from 'react';
import { listen, type Unlisten } from '../theme/ipc';
import { CALENDAR_CODES, normaliseFailure } from './errors';
import { Observable, useObservable } from './store';
import type { Hendelse, KalenderStatus, Leverandor } from '../theme/bindings/types.gen';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export type { Hendelse, KalenderStatus };

export interface CalendarState {
  status: KalenderStatus | null;
  available: boolean;
  kommende: Hendelse[];
  busy: string | null;
  error: string | null;
}

export const EVENTS_REFRESH_MS = 60_000;
const NOW_LEAD_MS = 5 * 60_000;

export const normaliseCalendarError = (failure: unknown) => normaliseFailure(failure, CALENDAR_CODES);

function asStatus(value: unknown): KalenderStatus | null {
  return value && typeof value === 'object' && 'tilkoblet' in value ? (value as KalenderStatus) : null;
}

function millis(t: number | string): number {
  return typeof t === 'number' ? t : Date.parse(t);
}

// An event counts as happening now from five minutes before it starts until it ends.
export function isNow(event: Pick<Hendelse, 'start' | 'slutt'>, now: number = Date.now()): boolean {
  return now >= millis(event.start) - NOW_LEAD_MS && now < millis(event.slutt);
}

export class CalendarService extends Observable<CalendarState> {
  private stops: Array<() => void> = [];
  private alive = false;

  constructor(private readonly antall = 3) {
    super({ status: null, available: false, kommende: [], busy: null, error: null });
  }

  private setStatus(status: KalenderStatus | null): void {
    this.set({ status, available: (status?.tilgjengelig?.length ?? 0) > 0 });
  }

  start(): void {
    if (this.alive) return;
    this.alive = true;
    const unlisten: Unlisten = listen('kvisl-kalender', ({ payload }) => {
      const status = asStatus(payload);
      if (status) this.setStatus(status);
      void this.loadEvents();
    });
    const timer = setInterval(() => void this.loadEvents(), EVENTS_REFRESH_MS);
    const onFocus = () => {
      commands.kvislKalenderOppdater().catch(() => undefined);
    };
    window.addEventListener('focus', onFocus);
    this.stops = [unlisten, () => clearInterval(timer), () => window.removeEventListener('focus', onFocus)];
    void this.readStatus();
  }

  stop(): void {
    this.alive = false;
    for (const s of this.stops) s();
    this.stops = [];
  }

  async readStatus(): Promise<void> {
    let status: KalenderStatus | null = null;
    try {
      status = asStatus(await commands.kvislKalenderStatus());
    } catch {
      // No calendar status: the calendar blocks stay hidden.
    }
    if (!this.alive) return;
    this.setStatus(status);
    await this.loadEvents();
  }

  async loadEvents(): Promise<void> {
    if (!this.snapshot.status?.tilkoblet) {
      this.set({ kommende: [] });
      return;
    }
    let kommende: Hendelse[] = [];
    try {
      const answer = await commands.kvislKalenderKommende(this.antall);
      kommende = Array.isArray(answer) ? answer : [];
    } catch {
      // An empty list until the next refresh.
    }
    if (this.alive) this.set({ kommende });
  }

  async kobleTil(leverandor: Leverandor): Promise<boolean> {
    this.set({ busy: leverandor, error: null });
    try {
      const status = asStatus(await unwrap(commands.kvislKalenderKobleTil(leverandor)));
      this.set({ busy: null });
      if (status) this.setStatus(status);
      await this.loadEvents();
      return true;
    } catch (failure) {
      const code = normaliseCalendarError(failure);
      this.set({ busy: null, error: code === 'cancelled' ? null : code });
      return false;
    }
  }

  async avbryt(): Promise<void> {
    try {
      await commands.kvislKalenderAvbryt();
    } catch {
      // Nothing waits any more.
    }
  }

  async kobleFra(): Promise<boolean> {
    this.set({ busy: 'fra', error: null });
    try {
      const status = asStatus(await unwrap(commands.kvislKalenderKobleFra()));
      this.set({ busy: null, kommende: [] });
      if (status) this.setStatus(status);
      return true;
    } catch (failure) {
      this.set({ busy: null, error: normaliseCalendarError(failure) });
      return false;
    }
  }

  clearError(): void {
    this.set({ error: null });
  }
}

export function useCalendar(antall = 3): CalendarState & { service: CalendarService } {
  const service = useMemo(() => new CalendarService(antall), [antall]);
  useEffect(() => {
    service.start();
    return () => service.stop();
  }, [service]);
  return { ...useObservable(service), service };
}
