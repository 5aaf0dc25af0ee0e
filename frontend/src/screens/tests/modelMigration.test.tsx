import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../../testing/fakeBackend';
import { i18n } from '../../theme/i18n';
import { resetModelStoreForTests, useModelStore } from '../../stores/modelStore';
import { ModelMigration } from '../ModelMigration';

vi.mock('../../theme/ipc', async () => (await import('../../testing/fakeBackend')).ipcMock);

const t = (k: string, o?: Record<string, unknown>): string => String(i18n.t(k, o as never));
const hub = (repo: string) => ({ HuggingFace: { repo_id: repo, revision: 'main' } });
const retired = [
  { id: 'old', name: 'Gammel modell', size_mb: 100, replacement_repo: 'new-gguf' },
  { id: 'spare', name: 'Reservemodell', size_mb: 50, replacement_repo: 'spare-gguf' },
  { id: 'orphan', name: 'Foreldreløs', size_mb: 10, replacement_repo: 'gone-gguf' },
];

let newDownloaded = false;

beforeEach(async () => {
  backend.reset();
  resetModelStoreForTests();
  useModelStore.setState({ models: [], initialized: false, downloadingModels: new Set(), verifyingModels: new Set(), downloadProgress: {}, currentModel: 'old' });
  newDownloaded = false;
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  backend
    .on('get_retired_models', retired)
    .on('get_available_models', () => [
      { id: 'new', name: 'Ny modell', size_mb: 200, is_downloaded: newDownloaded, source: hub('vimse-models/new-gguf') },
      { id: 'spare-new', name: 'Ny reserve', size_mb: 60, is_downloaded: false, source: hub('vimse-models/spare-gguf') },
    ])
    .on('get_current_model', 'old')
    .on('download_model', null)
    .on('set_active_model', null)
    .on('delete_retired_model', null);
  await act(async () => {
    await useModelStore.getState().initialize();
  });
});
afterEach(() => cleanup());

describe('model migration', () => {
  it('downloads the replacement of the model in use, switches to it, and removes every retired model', async () => {
    const onDone = vi.fn();
    render(<ModelMigration inUse={retired[0]} onDone={onDone} onChooseAnother={vi.fn()} />);
    await screen.findByText('Ny modell');
    // The model without a replacement is not offered; the others are check boxes, only the one in use ticked.
    expect(screen.queryByText(t('onboarding.migration.replaces', { name: 'Foreldreløs' }))).toBeNull();
    expect(screen.getAllByRole('checkbox').map((c) => (c as HTMLInputElement).checked)).toEqual([true, false]);

    fireEvent.click(screen.getByText(t('onboarding.migration.download', { size: '200 MB' })));
    await vi.waitFor(() => expect(backend.callsOf('download_model')).toEqual([{ modelId: 'new' }]), { timeout: 10_000 });
    expect(onDone).not.toHaveBeenCalled();

    newDownloaded = true;
    await act(async () => {
      backend.emit('model-download-complete', 'new');
    });
    await vi.waitFor(() => expect(onDone).toHaveBeenCalledTimes(1), { timeout: 10_000 });
    expect(backend.callsOf('set_active_model')).toEqual([{ modelId: 'new' }]);
    const order = backend.calls.map((c) => c.command);
    expect(order.indexOf('set_active_model')).toBeLessThan(order.indexOf('delete_retired_model'));
    expect(backend.callsOf('delete_retired_model').map((a) => a.modelId).sort()).toEqual(['old', 'orphan', 'spare']);
  });

  it('marks the row failed when the download cannot start, and offers a retry', async () => {
    backend.fail('download_model', 'no network');
    render(<ModelMigration inUse={retired[0]} onDone={vi.fn()} onChooseAnother={vi.fn()} />);
    await screen.findByText('Ny modell');
    fireEvent.click(screen.getByText(t('onboarding.migration.download', { size: '200 MB' })));
    await screen.findByText(t('onboarding.migration.failed'));
    expect(screen.getByText(t('onboarding.migration.retry'))).toBeTruthy();
  });

  it('moves to the model picker when the retired models cannot be listed', async () => {
    backend.fail('get_retired_models', 'boom');
    const onChooseAnother = vi.fn();
    render(<ModelMigration inUse={retired[0]} onDone={vi.fn()} onChooseAnother={onChooseAnother} />);
    await vi.waitFor(() => expect(onChooseAnother).toHaveBeenCalledTimes(1), { timeout: 10_000 });
  });
});
