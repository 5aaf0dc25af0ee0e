// @vitest-environment node

import { describe, expect, it } from 'vitest';
import { appendPage, applyUpdate, entryDate, timeText, type HistoryEntry } from '../history';
import { sizeText } from '../sizes';

const e = (id: number, text = `t${id}`): HistoryEntry => ({
  id,
  file_name: `f${id}.wav`,
  timestamp: 1_800_000_000,
  saved: false,
  title: '',
  transcription_text: text,
  post_processed_text: null,
  post_process_prompt: null,
  post_process_requested: false,
  source_name: null,
  corrected_text: null,
  corrected_at: null,
  correction_source: null,
  ble_feil_at: null,
});

describe('the history list', () => {
  it('never lists an id twice across pages', () => {
    expect(appendPage([e(5), e(4)], [e(4), e(3), e(3)]).map((x) => x.id)).toEqual([5, 4, 3]);
  });

  it.each([
    ['added', e(2, 'new'), [2, 3, 1]],
    ['added', e(9), [9, 3, 2, 1]],
    ['updated', e(2, 'changed'), [3, 2, 1]],
  ] as const)('%s for entry %o', (action, entry, ids) => {
    const after = applyUpdate([e(3), e(2), e(1)], { action, entry })!;
    expect(after.map((x) => x.id)).toEqual(ids);
    expect(after.find((x) => x.id === entry.id)?.transcription_text).toBe(entry.transcription_text);
  });

  it('ignores other actions', () => {
    expect(applyUpdate([e(1)], { action: 'deleted', id: 1 })).toBeNull();
    expect(applyUpdate([e(1)], { action: 'toggled', id: 1 })).toBeNull();
  });

  it('shows a timestamp that is no date as it is', () => {
    expect(entryDate(Number.NaN, 'nb')).toBe('NaN');
    expect(entryDate(1e300, 'nb')).toBe('1e+300');
    expect(entryDate(1_800_000_000, 'nb')).toMatch(/2027/);
  });

  it('shows times as minutes and seconds', () => {
    expect([timeText(0), timeText(65.4), timeText(NaN), timeText(Infinity)]).toEqual(['0:00', '1:05', '0:00', '0:00']);
  });
});

describe('model sizes', () => {
  const t = (key: string) => key;
  it.each([
    [0, 'kvisl_common.unknownSize'],
    [Number.NaN, 'kvisl_common.unknownSize'],
    [42.25, '42,3 MB'],
    [512, '512 MB'],
    [1536, '1,5 GB'],
    [20480, '20 GB'],
  ] as const)('%s MB', (mb, text) => {
    expect(sizeText(mb, 'nb', t).replace(/\u00a0/g, ' ')).toBe(text);
  });
});
