// The cloud card's retry candidate: the dictation that the cloud failed to write a moment ago,
// whose recording is still there to try again.
import { tolerantInvoke } from '../theme/tolerant';
import type { HistoryEntry, PaginatedHistory } from '../theme/bindings/types.gen';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export const CANDIDATE_WINDOW_S = 120;
export const RETRY_REASONS = new Set(['nett', 'server', 'opptatt']);

export async function findRetryCandidate(openedAtMs: number): Promise<number | null> {
  let newest: HistoryEntry | undefined;
  try {
    const page = await unwrap(commands.getHistoryEntries(null, 1));
    newest = page?.entries?.[0];
  } catch {
    return null;
  }
  if (!newest || newest.source_name) return null;
  if (newest.timestamp < openedAtMs / 1000 - CANDIDATE_WINDOW_S) return null;
  const text = (newest.post_processed_text || newest.transcription_text || '').trim();
  if (text) return null;
  const withAudio = await tolerantInvoke(unwrap(commands.kvislHarOpptak([newest.id])));
  return withAudio.ok && Array.isArray(withAudio.data) && withAudio.data.includes(newest.id) ? newest.id : null;
}
