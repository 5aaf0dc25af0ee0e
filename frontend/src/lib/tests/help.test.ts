// @vitest-environment node

import { beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../../testing/fakeBackend';

vi.mock('../../theme/ipc', async () => {
  const { backend } = await import('../../testing/fakeBackend');
  return { invoke: backend.invoke, listen: backend.listen };
});

import { openUrl } from '../help';

beforeEach(() => {
  backend.reset();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('openUrl', () => {
  it.each([
    ['the opener opened it', { ok: null }, true],
    ['the opener refused it', { err: 'javascript addresses are not opened; only http, https, mailto and tel' }, false],
  ] as const)('answers whether %s', async (_, answer, opened) => {
    backend.answer('plugin:opener|open_url', answer);
    await expect(openUrl('https://kvisla.brattelidan.no/hjelp')).resolves.toBe(opened);
    expect(backend.callsOf('plugin:opener|open_url')).toEqual([{ url: 'https://kvisla.brattelidan.no/hjelp' }]);
    expect(backend.called('open_url')).toEqual([]);
  });
});
