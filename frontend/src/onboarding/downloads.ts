// The models step's rules: which speech models a machine gets, what each download row says, how
// sizes, amounts, speed and time left read.
import { localeFor } from '../lib/format';
import type { Platform } from '../lib/platform';
import type { DownloadProgress, ModelInfo } from '../stores/modelStore';
import type { FinpussStatus as PolishStatus, ModelTier } from '../theme/bindings/types.gen';

export const FINPUSS = 'finpuss';
export const FINPUSS_GUESS_BYTES = 1_300_000_000;
export const MB = 1_048_576;

export type Tier = ModelTier;
export type RowStatus = 'waiting' | 'downloading' | 'verifying' | 'done' | 'failed' | 'later';

export interface Row {
  id: string;
  status: RowStatus;
  done: number;
  total: number;
  speed: number | null;
}

const TIER_MODELS: Record<Tier, string[]> = {
  small: ['nb-whisper-small-q5_0'],
  medium: ['nb-whisper-medium-verbatim-q5_0', 'nb-whisper-base-q5_0'],
};

export function tierModels(tier: Tier): string[] {
  return TIER_MODELS[tier];
}

// The back end's answer, or, when it has none, the guess for the platform.
export function tierFrom(answer: { ok: true; value: unknown } | { ok: false }, platform: Platform): Tier {
  if (!answer.ok) return platform === 'windows' ? 'small' : 'medium';
  return answer.value === 'small' ? 'small' : 'medium';
}

// The text key naming a row.
export function rowNameKey(id: string): string {
  if (id === FINPUSS) return 'kvisl_onboarding.models.finpuss';
  if (id === 'nb-whisper-base-q5_0') return 'kvisl_onboarding.models.marks';
  return 'kvisl_onboarding.models.speech';
}

export interface SpeechFacts {
  model: ModelInfo | undefined;
  downloading: boolean;
  verifying: boolean;
  progress: DownloadProgress | undefined;
  failed: boolean;
  // The size the last progress event reported for this model.
  lastTotal: number | undefined;
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function speechRow(id: string, f: SpeechFacts): Row {
  const partial = num(f.model?.partial_size);
  if (f.model?.is_downloaded) {
    const size = f.lastTotal || num(f.model.size_mb) * MB;
    return { id, status: 'done', done: size, total: size, speed: null };
  }
  const total = num(f.progress?.total) || num(f.model?.size_mb) * MB;
  if (f.verifying) return { id, status: 'verifying', done: total, total, speed: null };
  if (f.downloading || f.progress) {
    const speed = f.progress?.bytes_per_sec;
    return {
      id,
      status: 'downloading',
      done: num(f.progress?.downloaded) || partial,
      total,
      speed: typeof speed === 'number' ? speed : null,
    };
  }
  return { id, status: f.failed ? 'failed' : 'waiting', done: partial, total, speed: null };
}

// The polish row needs only the download's figures; progress events give those as well.
export type FinpussState = Pick<PolishStatus, 'model_downloaded' | 'model_bytes' | 'downloading' | 'downloaded_bytes'>;

export function finpussRow(status: FinpussState | null | 'failed', failed: boolean): Row {
  if (status === 'failed') return { id: FINPUSS, status: 'later', done: 0, total: FINPUSS_GUESS_BYTES, speed: null };
  if (!status) return { id: FINPUSS, status: 'waiting', done: 0, total: FINPUSS_GUESS_BYTES, speed: null };
  const total = num(status.model_bytes) || FINPUSS_GUESS_BYTES;
  if (status.model_downloaded) return { id: FINPUSS, status: 'done', done: num(status.model_bytes), total: num(status.model_bytes), speed: null };
  if (status.downloading) return { id: FINPUSS, status: 'downloading', done: num(status.downloaded_bytes), total, speed: null };
  return { id: FINPUSS, status: failed ? 'failed' : 'waiting', done: 0, total, speed: null };
}

// The rate of the polish download from its byte counts: a sample at least 0.25 s after the last
// one folds into a running average, shown once 2 s passed since the measurement began; fewer
// bytes than before (a restart) begin it again.
export class SpeedMeter {
  private first: number | null = null;
  private last: { at: number; bytes: number } | null = null;
  private average: number | null = null;

  sample(atMs: number, bytes: number): void {
    if (!this.last || bytes < this.last.bytes) {
      this.first = atMs;
      this.last = { at: atMs, bytes };
      this.average = null;
      return;
    }
    const seconds = (atMs - this.last.at) / 1000;
    if (seconds < 0.25) return;
    const rate = (bytes - this.last.bytes) / seconds;
    this.average = this.average === null ? rate : 0.8 * this.average + 0.2 * rate;
    this.last = { at: atMs, bytes };
  }

  shown(atMs: number): number | null {
    if (this.first === null || atMs - this.first < 2000) return null;
    return this.average;
  }
}

export function smooth(previous: number | null, sample: number): number {
  return previous === null ? sample : 0.8 * previous + 0.2 * sample;
}

// The time-left text of a row: its key and values.
export function leftText(seconds: number): { key: string; values?: Record<string, unknown> } {
  if (seconds < 10) return { key: 'kvisl_onboarding.models.leftSoon' };
  if (seconds < 60) return { key: 'kvisl_onboarding.models.leftMinute' };
  return { key: 'kvisl_onboarding.models.left', values: { time: `${Math.round(seconds / 60)} min` } };
}

const GB = 1_000_000_000;

function oneDecimal(value: number, language: string): string {
  return new Intl.NumberFormat(localeFor(language), { minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(value);
}

function wholeMb(bytes: number, language: string): string {
  return new Intl.NumberFormat(localeFor(language), { maximumFractionDigits: 0 }).format(Math.round(bytes / 1_000_000));
}

export function formatSize(bytes: number, language: string): string {
  return bytes >= GB ? `${oneDecimal(bytes / GB, language)} GB` : `${wholeMb(bytes, language)} MB`;
}

// The two amounts of "done of total": only the total carries its unit, unless the done part is
// counted in a smaller one.
export function formatAmounts(done: number, total: number, language: string): { done: string; total: string } {
  if (total >= GB) {
    return {
      done: done < 100_000_000 ? `${wholeMb(done, language)} MB` : oneDecimal(done / GB, language),
      total: `${oneDecimal(total / GB, language)} GB`,
    };
  }
  return { done: wholeMb(done, language), total: `${wholeMb(total, language)} MB` };
}

export function formatSpeed(bytesPerSecond: number, language: string): string {
  return `${formatSize(bytesPerSecond, language)}/s`;
}

// Every speech row done; the polish row never holds the step up.
export function speechReady(tier: Tier | null, rows: Row[]): boolean {
  if (!tier) return false;
  const speech = rows.filter((r) => r.id !== FINPUSS);
  return speech.length > 0 && speech.every((r) => r.status === 'done');
}

export function allSettled(rows: Row[]): boolean {
  return rows.every((r) => r.status === 'done' || r.status === 'later' || r.status === 'failed');
}

// The bar's share, full while verifying or done.
export function barShare(row: Row): number {
  if (row.status === 'done' || row.status === 'verifying') return 1;
  return row.total > 0 ? Math.min(1, row.done / row.total) : 0;
}
