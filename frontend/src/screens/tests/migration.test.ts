// @vitest-environment node

import { describe, expect, it } from 'vitest';
import { BYTES_PER_MB, pairReplacements, primaryAction, timeLeft, type MigrationModel, type RetiredModel } from '../migration';

const retired = (id: string, repo: string): RetiredModel => ({ id, name: id.toUpperCase(), size_mb: 100, replacement_repo: repo });
const model = (id: string, repo: string | null, size_mb = 200, is_downloaded = false): MigrationModel => ({
  id,
  name: id,
  size_mb,
  is_downloaded,
  source: repo ? { HuggingFace: { repo_id: repo, revision: 'main' } } : { Url: { url: 'https://x', sha256: null } },
});

describe('model migration pairing', () => {
  const models = [model('a-new', 'kvisla/a-gguf'), model('b-new', 'b-gguf'), model('url-model', null)];

  it('pairs by replacement repository, puts the model in use first and drops models without a replacement', () => {
    const pairs = pairReplacements([retired('a', 'a-gguf'), retired('b', 'b-gguf'), retired('c', 'c-gguf')], models, 'b');
    expect(pairs.map((p) => [p.retired.id, p.replacement.id])).toEqual([
      ['b', 'b-new'],
      ['a', 'a-new'],
    ]);
  });

  it('does not pair a repository that only ends in the same letters', () => {
    expect(pairReplacements([retired('x', 'gguf')], [model('m', 'kvisla/a-gguf')], null)).toEqual([]);
  });

  it.each([
    ['nothing chosen', [], { key: 'chooseAnother' }],
    ['two replacements to download', ['a', 'b'], { key: 'download', mb: 500 }],
    ['only the downloaded one', ['c'], { key: 'continue' }],
    ['one downloaded and one not', ['a', 'c'], { key: 'download', mb: 200 }],
  ])('primary button with %s', (_, chosen, expected) => {
    const pairs = pairReplacements(
      [retired('a', 'a-gguf'), retired('b', 'b-gguf'), retired('c', 'c-gguf')],
      [model('a2', 'a-gguf', 200), model('b2', 'b-gguf', 300), model('c2', 'c-gguf', 50, true)],
      'a',
    );
    expect(primaryAction(pairs, new Set(chosen))).toEqual(expected);
  });
});

describe('migration time left', () => {
  it.each([
    ['one download with bytes left', [{ size_mb: 10, progress: { downloaded: 0, total: 10 * BYTES_PER_MB, bytes_per_sec: BYTES_PER_MB } }], 10],
    [
      'two downloads add speeds and remaining bytes',
      [
        { size_mb: 10, progress: { downloaded: 5 * BYTES_PER_MB, total: 10 * BYTES_PER_MB, bytes_per_sec: BYTES_PER_MB } },
        { size_mb: 20, progress: { percentage: 50, bytes_per_sec: BYTES_PER_MB } },
      ],
      8,
    ],
    ['a row not started adds its whole size', [{ size_mb: 4, progress: { downloaded: 0, total: 4 * BYTES_PER_MB, bytes_per_sec: 2 * BYTES_PER_MB } }, { size_mb: 4 }], 4],
    ['a download without a speed makes it unknown', [{ size_mb: 4, progress: { downloaded: 0, total: 1 } }, { size_mb: 1, progress: { bytes_per_sec: 5 } }], null],
    ['nothing running', [{ size_mb: 4 }], null],
  ])('%s', (_, rows, seconds) => {
    expect(timeLeft(rows).seconds).toBe(seconds);
  });
});
