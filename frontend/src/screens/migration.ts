// Pairing retired speech models with their replacements, and the figures the migration screen
// shows while the replacements download.
import { hubRepository } from '../models/entries';
import type { ModelInfo as StoredModel, RetiredModel } from '../theme/bindings/types.gen';

export type { RetiredModel };

// The figures the pairing reads of a speech model.
export type MigrationModel = Pick<StoredModel, 'id' | 'name' | 'size_mb' | 'is_downloaded' | 'source'> &
  Partial<Pick<StoredModel, 'is_downloading'>>;

export interface MigrationPair {
  retired: RetiredModel;
  replacement: MigrationModel;
}

export const BYTES_PER_MB = 1_048_576;

// A replacement names its repository without or with the owner.
function sameRepo(repo: string, wanted: string): boolean {
  return repo === wanted || repo.endsWith('/' + wanted);
}

export function pairReplacements(retired: RetiredModel[], models: MigrationModel[], inUse: string | null): MigrationPair[] {
  const pairs: MigrationPair[] = [];
  for (const r of retired) {
    const replacement = models.find((m) => {
      const repo = hubRepository(m);
      return repo !== null && !!r.replacement_repo && sameRepo(repo, r.replacement_repo);
    });
    if (replacement) pairs.push({ retired: r, replacement });
  }
  return pairs.sort((a, b) => Number(b.retired.id === inUse) - Number(a.retired.id === inUse));
}

export type PrimaryAction = { key: 'chooseAnother' } | { key: 'download'; mb: number } | { key: 'continue' };

export function primaryAction(pairs: MigrationPair[], chosen: Set<string>): PrimaryAction {
  const picked = pairs.filter((p) => chosen.has(p.retired.id));
  if (picked.length === 0) return { key: 'chooseAnother' };
  const missing = picked.filter((p) => !p.replacement.is_downloaded);
  if (missing.length === 0) return { key: 'continue' };
  return { key: 'download', mb: missing.reduce((sum, p) => sum + p.replacement.size_mb, 0) };
}

export interface RunningDownload {
  size_mb: number;
  progress?: { downloaded?: number; total?: number; percentage?: number | null; bytes_per_sec?: number | null };
}

// Seconds left over the rows still to download and the downloads' combined speed. A running
// download without a speed yet makes both unknown (null); a row that has not started adds its
// whole size.
export function timeLeft(rows: RunningDownload[]): { seconds: number | null; bytesPerSec: number | null } {
  let speed = 0;
  let remaining = 0;
  for (const row of rows) {
    const p = row.progress;
    if (!p) {
      remaining += row.size_mb * BYTES_PER_MB;
      continue;
    }
    const s = p.bytes_per_sec;
    if (typeof s !== 'number' || !(s > 0)) return { seconds: null, bytesPerSec: null };
    speed += s;
    if (typeof p.total === 'number' && p.total > 0 && typeof p.downloaded === 'number') remaining += Math.max(0, p.total - p.downloaded);
    else remaining += row.size_mb * BYTES_PER_MB * (1 - (p.percentage ?? 0) / 100);
  }
  if (speed <= 0) return { seconds: null, bytesPerSec: null };
  return { seconds: Math.ceil(remaining / speed), bytesPerSec: speed };
}
