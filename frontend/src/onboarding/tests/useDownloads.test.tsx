import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { backend, settle } from '../../testing/fakeBackend';
import { resetModelStoreForTests, useModelStore } from '../../stores/modelStore';
import { useDownloads } from '../useDownloads';

vi.mock('../../theme/ipc', async () => (await import('../../testing/fakeBackend')).ipcMock);
vi.mock('../../lib/notify', () => ({ notifyError: vi.fn(), notifySuccess: vi.fn(), notifyInfo: vi.fn(), notifyPlain: vi.fn() }));

const small = { id: 'nb-whisper-small-q5_0', size_mb: 100, partial_size: 0, is_downloaded: false, is_downloading: false };

beforeEach(() => {
  backend.reset();
  resetModelStoreForTests();
  useModelStore.setState({ models: [], currentModel: '', downloadingModels: new Set(), verifyingModels: new Set(), downloadProgress: {}, initialized: false });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  backend.on('get_current_model', '').on('get_available_models', [small]);
});
afterEach(cleanup);

it('takes the small tier when the tier fails, shows polish as later, and retries a failed model', async () => {
  backend.fail('kvisl_machine_tier', 'no hardware facts');
  backend.fail('kvisl_finpuss_status', 'broken');
  backend.on('download_model', () => new Promise(() => undefined));
  const { result } = renderHook(() => useDownloads(true));
  await act(settle);
  expect(result.current.tier).toBe('small');
  expect(result.current.rows.map((r) => [r.id, r.status])).toEqual([
    ['nb-whisper-small-q5_0', 'downloading'],
    ['finpuss', 'later'],
  ]);
  expect(backend.callsOf('download_model')).toEqual([{ modelId: 'nb-whisper-small-q5_0' }]);
  expect(backend.callsOf('kvisl_finpuss_download')).toEqual([]);

  await act(async () => {
    backend.emit('model-download-failed', { model_id: 'nb-whisper-small-q5_0', error: 'x' });
    await settle();
  });
  expect(result.current.rows[0].status).toBe('failed');
  expect(result.current.speechReady).toBe(false);
  await act(async () => {
    result.current.retry('nb-whisper-small-q5_0');
    await settle();
  });
  expect(backend.callsOf('download_model')).toHaveLength(2);
  expect(result.current.rows[0].status).toBe('downloading');
});

it('selects the tier\'s first model once its download is in place, with polish still running', async () => {
  backend.on('kvisl_machine_tier', 'small');
  backend.on('get_available_models', [{ ...small, is_downloaded: true }]);
  backend.on('kvisl_finpuss_status', { model_downloaded: false, model_bytes: 0, downloading: true, downloaded_bytes: 5 });
  backend.on('set_active_model', null);
  const { result } = renderHook(() => useDownloads(true));
  await act(settle);
  expect(result.current.rows.map((r) => r.status)).toEqual(['done', 'downloading']);
  expect(result.current.rows[1].total).toBe(1_300_000_000);
  expect(result.current.speechReady).toBe(true);
  expect(backend.callsOf('set_active_model')).toEqual([{ modelId: 'nb-whisper-small-q5_0' }]);
  expect(backend.callsOf('download_model')).toEqual([]);
});
