// The offer to download the minutes model: its progress, the polling of the meeting facts while it
// runs, the retry of a start that found a download already running, and the retry of the meetings
// that asked for it once the model is there.
import { Observable } from '../services/store';
import type { MoteInfo } from './types';

export const INFO_POLL_MS = 1500;
export const START_RETRY_MS = 2000;

export interface Progress {
  downloaded: number;
  total: number;
  helhet?: boolean;
}

export interface OfferBackEnd {
  download: () => Promise<unknown>;
  cancel: () => Promise<unknown>;
  info: () => Promise<MoteInfo>;
  retry: (id: string) => Promise<unknown>;
  onProgress: (handler: (p: Progress) => void) => () => void;
  failed: () => void;
}

export interface OfferState {
  running: boolean;
  progress: number | null;
  info: MoteInfo | null;
}

// Whether the hub should offer the download: no model on disk, and one to fetch.
export function offersDownload(info: MoteInfo | null): boolean {
  return !!info && !info.modell && info.modell_bytes > 0;
}

// Whether any route can write minutes: a model, the remote minutes, or the cloud.
export function canWriteMinutes(info: MoteInfo | null): boolean {
  if (!info) return true;
  const remote = info.claude_tillatt && (info.claude_nokkel || info.referat_claude);
  return info.modell || remote || info.sky;
}

export function sizeGb(bytes: number, locale: string): string {
  return new Intl.NumberFormat(locale === 'nb-NO' ? 'nb-NO' : 'en', { minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(bytes / 1e9);
}

function isAlreadyDownloading(failure: unknown): boolean {
  const text = typeof failure === 'string' ? failure : failure instanceof Error ? failure.message : String(failure);
  return /already downloading/i.test(text);
}

export class ModelOffer extends Observable<OfferState> {
  private remembered = new Set<string>();
  private poll: ReturnType<typeof setInterval> | null = null;
  private again: ReturnType<typeof setTimeout> | null = null;
  private stopProgress: (() => void) | null = null;
  private cancelled = false;

  constructor(private readonly back: OfferBackEnd) {
    super({ running: false, progress: null, info: null });
  }

  setInfo(info: MoteInfo): void {
    this.set({ info });
    if (info.modell) void this.modelArrived();
    else if (info.modell_laster && !this.state.running) this.follow();
  }

  start(meetingId?: string): void {
    if (meetingId) this.remembered.add(meetingId);
    this.cancelled = false;
    this.follow();
    void this.tryDownload();
  }

  private async tryDownload(): Promise<void> {
    try {
      await this.back.download();
      const info = await this.readInfo();
      if (info && !info.modell && !info.modell_laster) this.end();
    } catch (failure) {
      if (isAlreadyDownloading(failure)) {
        const info = await this.readInfo();
        if (info?.modell_laster || info?.modell || this.cancelled) return;
        this.clearAgain();
        this.again = setTimeout(() => {
          this.again = null;
          if (!this.cancelled) void this.tryDownload();
        }, START_RETRY_MS);
        return;
      }
      this.remembered.clear();
      this.end();
      this.back.failed();
    }
  }

  private follow(): void {
    if (this.state.running) return;
    this.set({ running: true });
    this.stopProgress = this.back.onProgress((p) => {
      if (p.helhet === false || !(p.total > 0)) return;
      this.set({ progress: Math.min(1, p.downloaded / p.total) });
    });
    this.poll = setInterval(() => void this.readInfo(), INFO_POLL_MS);
  }

  private async readInfo(): Promise<MoteInfo | null> {
    let info: MoteInfo;
    try {
      info = await this.back.info();
    } catch {
      return null;
    }
    this.set({ info });
    if (info.modell) await this.modelArrived();
    return info;
  }

  private async modelArrived(): Promise<void> {
    this.end();
    const ids = [...this.remembered];
    this.remembered.clear();
    for (const id of ids) {
      try {
        await this.back.retry(id);
      } catch {
        // The meeting keeps its failure; the user can retry it.
      }
    }
  }

  async cancel(): Promise<void> {
    this.cancelled = true;
    this.clearAgain();
    if (this.state.info?.modell_laster) {
      try {
        await this.back.cancel();
      } catch {
        // the download ends by itself or not at all
      }
    }
    this.remembered.clear();
    this.end();
    await this.readInfo();
  }

  private clearAgain(): void {
    if (this.again) clearTimeout(this.again);
    this.again = null;
  }

  private end(): void {
    if (this.poll) clearInterval(this.poll);
    this.poll = null;
    this.stopProgress?.();
    this.stopProgress = null;
    if (this.state.running || this.state.progress !== null) this.set({ running: false, progress: null });
  }

  dispose(): void {
    this.clearAgain();
    this.end();
  }
}
