// @vitest-environment node

import { describe, expect, it } from 'vitest';
import {
  FINPUSS_GUESS_BYTES,
  MB,
  SpeedMeter,
  finpussRow,
  formatAmounts,
  formatSize,
  leftText,
  speechReady,
  speechRow,
  tierFrom,
  tierModels,
} from '../downloads';

const model = (over: Record<string, unknown> = {}) => ({ id: 'm', size_mb: 100, partial_size: 0, is_downloaded: false, ...over });
const facts = (over: Record<string, unknown> = {}) => ({
  model: model(),
  downloading: false,
  verifying: false,
  progress: undefined,
  failed: false,
  lastTotal: undefined,
  ...over,
});

describe('tier', () => {
  it.each([
    ['small answered', { ok: true as const, value: 'small' }, 'windows', 'small'],
    ['medium answered', { ok: true as const, value: 'medium' }, 'windows', 'medium'],
    ['anything else is medium', { ok: true as const, value: 'large' }, 'windows', 'medium'],
    ['a failed answer on Windows', { ok: false as const }, 'windows', 'small'],
    ['a failed answer elsewhere', { ok: false as const }, 'linux', 'medium'],
  ] as const)('%s', (_, answer, platform, tier) => {
    expect(tierFrom(answer, platform)).toBe(tier);
  });

  it('gives each tier its models, the selected one first', () => {
    expect(tierModels('small')).toEqual(['nb-whisper-small-q5_0']);
    expect(tierModels('medium')).toEqual(['nb-whisper-medium-verbatim-q5_0', 'nb-whisper-base-q5_0']);
  });
});

describe('row states', () => {
  it.each([
    ['downloaded, size from the last progress', facts({ model: model({ is_downloaded: true }), lastTotal: 123 }), ['done', 123, 123]],
    ['downloaded, size from the list', facts({ model: model({ is_downloaded: true }) }), ['done', 100 * MB, 100 * MB]],
    ['verifying', facts({ verifying: true, progress: { model_id: 'm', downloaded: 5, total: 9, percentage: 50 } }), ['verifying', 9, 9]],
    ['downloading with progress', facts({ downloading: true, progress: { model_id: 'm', downloaded: 40, total: 90, percentage: 1, bytes_per_sec: 7 } }), ['downloading', 40, 90]],
    ['downloading, partial before the first progress', facts({ downloading: true, model: model({ partial_size: 30 }) }), ['downloading', 30, 100 * MB]],
    ['failed keeps the partial size', facts({ failed: true, model: model({ partial_size: 30 }) }), ['failed', 30, 100 * MB]],
    ['waiting', facts(), ['waiting', 0, 100 * MB]],
  ])('%s', (_, f, [status, done, total]) => {
    expect(speechRow('m', f as never)).toMatchObject({ status, done, total });
  });

  it.each([
    ['status failed', 'failed' as const, false, ['later', 0, FINPUSS_GUESS_BYTES]],
    ['downloaded', { model_downloaded: true, model_bytes: 900, downloading: false, downloaded_bytes: 0 }, false, ['done', 900, 900]],
    ['downloading without a total', { model_downloaded: false, model_bytes: 0, downloading: true, downloaded_bytes: 5 }, false, ['downloading', 5, FINPUSS_GUESS_BYTES]],
    ['missing after a failed attempt', { model_downloaded: false, model_bytes: 800, downloading: false, downloaded_bytes: 0 }, true, ['failed', 0, 800]],
    ['missing', { model_downloaded: false, model_bytes: 800, downloading: false, downloaded_bytes: 0 }, false, ['waiting', 0, 800]],
  ])('polish %s', (_, status, failed, [state, done, total]) => {
    expect(finpussRow(status, failed)).toMatchObject({ status: state, done, total });
  });

  it('is ready when every speech row is done, whatever the polish row says', () => {
    const done = { id: 'a', status: 'done' as const, done: 1, total: 1, speed: null };
    const polish = { id: 'finpuss', status: 'downloading' as const, done: 1, total: 9, speed: null };
    expect(speechReady('small', [done, polish])).toBe(true);
    expect(speechReady('small', [{ ...done, status: 'downloading' }, polish])).toBe(false);
    expect(speechReady(null, [done])).toBe(false);
  });
});

describe('polish speed', () => {
  it('shows the rate after 2 s and hides it for 2 s after fewer bytes', () => {
    const m = new SpeedMeter();
    m.sample(0, 0);
    m.sample(1000, 1_000_000);
    expect(m.shown(1000)).toBeNull();
    m.sample(1100, 1_500_000); // under 0.25 s: not a sample
    m.sample(2000, 2_000_000);
    expect(m.shown(2000)).toBe(1_000_000);
    m.sample(3000, 4_000_000);
    expect(m.shown(3000)).toBeCloseTo(0.8 * 1_000_000 + 0.2 * 2_000_000);
    m.sample(3500, 100); // a restart
    expect(m.shown(3500)).toBeNull();
    m.sample(4500, 1_000_100);
    expect(m.shown(5400)).toBeNull();
    expect(m.shown(5500)).toBe(1_000_000);
  });
});

describe('texts', () => {
  it.each([
    [9, 'kvisl_onboarding.models.leftSoon', undefined],
    [59, 'kvisl_onboarding.models.leftMinute', undefined],
    [61, 'kvisl_onboarding.models.left', { time: '1 min' }],
    [150, 'kvisl_onboarding.models.left', { time: '3 min' }],
  ])('time left at %i s', (seconds, key, values) => {
    expect(leftText(seconds)).toEqual(values ? { key, values } : { key });
  });

  it.each([
    [1_300_000_000, 'nb', '1,3 GB'],
    [1_300_000_000, 'en', '1.3 GB'],
    [539_212_484, 'nb', '539 MB'],
    [539_212_484, 'en', '539 MB'],
    [999_999_999, 'nb', '1 000 MB'],
  ])('size %i in %s', (bytes, lang, text) => {
    expect(formatSize(bytes, lang).replace(/[\u00a0\u202f]/g, ' ')).toBe(text);
  });

  it.each([
    [85_000_000, 1_300_000_000, 'nb', '85 MB', '1,3 GB'],
    [250_000_000, 1_300_000_000, 'nb', '0,3', '1,3 GB'],
    [120_000_000, 539_212_484, 'nb', '120', '539 MB'],
    [85_000_000, 1_300_000_000, 'en', '85 MB', '1.3 GB'],
    [250_000_000, 1_300_000_000, 'en', '0.3', '1.3 GB'],
    [120_000_000, 539_212_484, 'en', '120', '539 MB'],
  ])('amounts %i of %i in %s', (done, total, lang, doneText, totalText) => {
    expect(formatAmounts(done, total, lang)).toEqual({ done: doneText, total: totalText });
  });
});
