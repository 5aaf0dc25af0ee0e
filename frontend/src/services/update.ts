// The updater's status for the pages, the check on request, and the tray's check-for-updates.
import { useEffect, useMemo } from 'react';
import { listen, type Unlisten } from '../theme/ipc';
import { notifyError, notifyInfo, notifySuccess } from '../lib/notify';
import { Observable, useObservable } from './store';
import type { OppdateringStatus as StoredStatus } from '../theme/bindings/types.gen';
import { commands } from '../theme/bindings/commands.gen';

// The back end's status; a check started before the first one arrived knows only its state.
export type UpdateStatusView = Pick<StoredStatus, 'tilstand'> & Partial<StoredStatus>;

export const CHECK_WAIT_MS = 60_000;

function asStatus(value: unknown): UpdateStatusView | null {
  return value && typeof value === 'object' && 'tilstand' in value ? (value as UpdateStatusView) : null;
}

export class UpdateService extends Observable<{ status: UpdateStatusView | null }> {
  private stops: Unlisten[] = [];
  // Checks waiting for the updater to finish hear about it through this set.
  private waiters = new Set<(s: UpdateStatusView) => void>();

  constructor() {
    super({ status: null });
  }

  start(trayMode = false): void {
    this.stops.push(
      listen<UpdateStatusView>('kvisl-oppdatering', ({ payload }) => {
        const status = asStatus(payload);
        if (!status) return;
        this.set({ status });
        for (const w of [...this.waiters]) w(status);
      }),
    );
    if (trayMode) this.stops.push(listen('check-for-updates', () => void this.checkFromTray()));
    void this.readStatus();
  }

  stop(): void {
    for (const s of this.stops) s();
    this.stops = [];
    this.waiters.clear();
  }

  async readStatus(): Promise<UpdateStatusView | null> {
    let status: UpdateStatusView | null = null;
    try {
      status = asStatus(await commands.kvislOppdateringStatus());
    } catch {
      // Unknown: the update row shows nothing.
    }
    this.set({ status });
    return status;
  }

  private finished(): Promise<UpdateStatusView | null> {
    return new Promise((resolve) => {
      const done = (s: UpdateStatusView | null) => {
        clearTimeout(timer);
        this.waiters.delete(waiter);
        resolve(s);
      };
      const waiter = (s: UpdateStatusView) => {
        if (s.tilstand !== 'sjekker') done(s);
      };
      const timer = setTimeout(() => done(null), CHECK_WAIT_MS);
      this.waiters.add(waiter);
    });
  }

  // One check now. Answers the finished status, or null when the check failed or never finished.
  async sjekk(): Promise<UpdateStatusView | null> {
    const before = this.snapshot.status;
    this.set({ status: { ...(before ?? {}), tilstand: 'sjekker' } });
    const waiting = this.finished();
    let result: UpdateStatusView | null = null;
    try {
      result = asStatus(await commands.kvislOppdateringSjekk());
    } catch {
      result = null;
    }
    if (result && result.tilstand === 'sjekker') result = await waiting;
    else this.waiters.clear();
    if (result) this.set({ status: result });
    else await this.readStatus();
    if (!result || result.siste_feil) {
      notifyError('kvisl_oppdatering.failed', { id: 'oppdatering-feil' });
      return null;
    }
    return result;
  }

  async checkFromTray(): Promise<void> {
    const result = await this.sjekk();
    if (!result) return;
    const o = { id: 'oppdatering-sjekk' };
    if (result.uten_bygg) notifyInfo('kvisl_oppdatering.noBuildPc', o);
    else if (result.tilstand === 'ingen') notifySuccess('kvisl_oppdatering.upToDate', o);
    else if (result.tilstand === 'klar') notifySuccess('kvisl_oppdatering.found', { ...o, values: { versjon: result.ny_versjon ?? '' } });
  }

  async startPaNytt(): Promise<void> {
    try {
      await commands.kvislOppdateringStartPaNytt();
    } catch (failure) {
      console.error('Failed to restart into the new version:', failure);
    }
  }
}

export function useUpdates(trayMode = false): { status: UpdateStatusView | null; service: UpdateService } {
  const service = useMemo(() => new UpdateService(), []);
  useEffect(() => {
    service.start(trayMode);
    return () => service.stop();
  }, [service, trayMode]);
  return { ...useObservable(service), service };
}
