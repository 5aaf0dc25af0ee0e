// @vitest-environment node

import { beforeEach, describe, expect, it, vi } from 'vitest';
import { backend, settle } from '../../testing/fakeBackend';

vi.mock('../../theme/ipc', async () => {
  const { backend } = await import('../../testing/fakeBackend');
  return { invoke: backend.invoke, listen: backend.listen };
});
const toastError = vi.fn();
vi.mock('sonner', () => ({ toast: Object.assign(vi.fn(), { error: (...a: unknown[]) => toastError(...a), success: vi.fn(), info: vi.fn() }) }));

import { resetModelStoreForTests, useModelStore } from '../modelStore';
import { resetTranscriptionJobStoreForTests, useTranscriptionJobStore, anyJobRunning } from '../transcriptionJobStore';

beforeEach(() => {
  backend.reset();
  toastError.mockReset();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  resetModelStoreForTests();
  useModelStore.setState({ initialized: false, downloadingModels: new Set(), verifyingModels: new Set(), downloadProgress: {}, error: null });
});

describe('the model store', () => {
  it('keeps download marks only for models that download or still report progress', async () => {
    useModelStore.setState({
      downloadingModels: new Set(['stale', 'progressing']),
      downloadProgress: { progressing: { model_id: 'progressing', downloaded: 5, total: 10, percentage: 50 } },
    });
    backend.answer('get_available_models', { ok: [{ id: 'stale' }, { id: 'progressing' }, { id: 'fresh', is_downloading: true }] });
    await useModelStore.getState().loadModels();
    expect([...useModelStore.getState().downloadingModels].sort()).toEqual(['fresh', 'progressing']);
  });

  it('drops its marks when a download cannot start', async () => {
    backend.answer('download_model', { err: 'disk full' });
    expect(await useModelStore.getState().downloadModel('base')).toBe(false);
    expect(useModelStore.getState().downloadingModels.has('base')).toBe(false);
    expect(useModelStore.getState().downloadProgress.base).toBeUndefined();
  });

  it('follows the download events, with one failure notification per model', async () => {
    backend.answer('get_available_models', { ok: [] }).answer('get_current_model', { ok: 'base' });
    await useModelStore.getState().initialize();
    backend.emit('model-download-progress', { model_id: 'large', downloaded: 1, total: 4, percentage: 25 });
    backend.emit('model-verification-started', 'large');
    expect(useModelStore.getState().downloadProgress.large.percentage).toBe(25);
    expect(useModelStore.getState().verifyingModels.has('large')).toBe(true);

    backend.emit('model-download-failed', { model_id: 'large', error: 'checksum' });
    backend.emit('model-download-failed', { model_id: 'large', error: 'checksum' });
    backend.emit('model-download-failed', { model_id: 'small', error: 'network' });
    await settle();
    expect(useModelStore.getState().verifyingModels.has('large')).toBe(false);
    expect(useModelStore.getState().error).toMatch(/network/);
    expect(toastError.mock.calls.map((c) => c[1].id)).toEqual([
      'model-download-failed-large',
      'model-download-failed-large',
      'model-download-failed-small',
    ]);
  });

  it('answers false and keeps the current model when switching fails', async () => {
    useModelStore.setState({ currentModel: 'base' });
    backend.answer('set_active_model', { err: 'not downloaded' });
    expect(await useModelStore.getState().selectModel('large')).toBe(false);
    expect(useModelStore.getState()).toMatchObject({ currentModel: 'base', error: 'Failed to switch to model: not downloaded' });
  });
});

describe('the re-transcription store', () => {
  beforeEach(resetTranscriptionJobStoreForTests);

  it('holds queued and running jobs and notifies about a failed one', () => {
    useTranscriptionJobStore.getState().initialize();
    useTranscriptionJobStore.getState().initialize();
    backend.emit('transcription-job', { entry_id: 7, status: { state: 'queued' } });
    backend.emit('transcription-job', { entry_id: 8, status: { state: 'running', percent: 50 } });
    expect(Object.keys(useTranscriptionJobStore.getState().jobs)).toEqual(['7', '8']);
    expect(anyJobRunning(useTranscriptionJobStore.getState())).toBe(true);

    backend.emit('transcription-job', { entry_id: 7, status: { state: 'finished' } });
    backend.emit('transcription-job', { entry_id: 8, status: { state: 'failed', error: 'engine' } });
    expect(useTranscriptionJobStore.getState().jobs).toEqual({});
    expect(toastError).toHaveBeenCalledTimes(1);
  });
});
