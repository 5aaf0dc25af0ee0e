// @vitest-environment node
// The generated page types refuse values of the wrong shape: `npm run typecheck` fails when an
// expected error below stops being one.
import { describe, expect, it } from 'vitest';
import type { AuthStatus, HistoryEntry, ModelSource, Percentile, Status } from './types.gen';

describe('the generated page types', () => {
  it('take values as the back end writes them and refuse a wrong field type', () => {
    const status: Status = { steg: 'skriver', prosent: 40 };
    // @ts-expect-error the share done is a number
    const badStatus: Status = { steg: 'skriver', prosent: '40' };
    const source: ModelSource = { Url: { url: 'https://x/m.bin', sha256: null } };
    const percentiles: Percentile[] = ['no_data', 'miss', { ms: 12.5 }];
    const signedOut: AuthStatus = { signed_in: false, email: null, provider: null };
    const entry: Pick<HistoryEntry, 'id' | 'corrected_at'> = { id: 1, corrected_at: null };
    // @ts-expect-error an entry's id is a number
    const badEntry: Pick<HistoryEntry, 'id'> = { id: '1' };
    expect([status, badStatus, source, percentiles, signedOut, entry, badEntry]).toHaveLength(7);
  });
});
