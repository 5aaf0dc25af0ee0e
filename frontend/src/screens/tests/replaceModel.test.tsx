import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../../testing/fakeBackend';
import { i18n } from '../../theme/i18n';
import { resetModelStoreForTests, useModelStore } from '../../stores/modelStore';
import { useSettingsStore } from '../../stores/settingsStore';
import { useOnboardingStore } from '../../models/onboardingStore';
import { ReplaceModel } from '../ReplaceModel';
import { curatedSpeechModels } from '../../catalog/catalog';

vi.mock('../../theme/ipc', async () => (await import('../../testing/fakeBackend')).ipcMock);

// The picker renders the whole catalogue; a busy machine needs more than the default second.
const WAIT = { timeout: 10_000 };
const t = (k: string, o?: Record<string, unknown>): string => String(i18n.t(k, o as never));
const entry = (id: string, repo: string, size_mb = 600, name = id) => ({ id, name, description: '', size_mb, is_downloaded: false, source: { HuggingFace: { repo_id: `vimse-models/${repo}-gguf`, revision: 'main' } } });
const defaultStore = [
  entry('s-cohere', 'cohere-transcribe-03-2026'),
  entry('s-parakeet', 'parakeet-unified-en-0.6b'),
  entry('s-canary', 'canary-qwen-2.5b'),
  entry('s-small', 'whisper-small', 465, 'Whisper Small'),
  entry('s-turbo', 'whisper-large-v3-turbo', 1549),
];
let store = defaultStore;
let downloaded = new Set<string>();

async function open(languages: string[]) {
  // The screen reads the settings afresh when it opens.
  backend.on('get_app_settings', { spoken_languages: languages });
  await act(async () => {
    useSettingsStore.setState({ settings: null });
  });
  const done = vi.fn();
  const back = vi.fn();
  render(<ReplaceModel onBack={back} onDone={done} />);
  await screen.findByRole('radiogroup', { name: t('onboarding.model.label') }, WAIT);
  return { done, back };
}

const card = (id: string) => document.querySelector<HTMLElement>(`.pk-card[data-model="${id}"]`)!;

beforeEach(async () => {
  localStorage.clear();
  backend.reset();
  resetModelStoreForTests();
  downloaded = new Set();
  store = defaultStore;
  useModelStore.setState({ models: [], initialized: false, downloadingModels: new Set(), verifyingModels: new Set(), downloadProgress: {}, currentModel: '' });
  backend
    .on('get_available_models', () => store.map((m) => ({ ...m, is_downloaded: downloaded.has(m.id) })))
    .on('get_current_model', '')
    .on('get_available_accelerators', { transcribe: ['auto'], gpu_devices: [{ id: '0', name: 'GPU', total_vram_mb: 4096 }] })
    .on('download_model', null)
    .on('cancel_download', null)
    .on('set_active_model', null)
    .on('get_retired_models', [{ id: 'old-a' }, { id: 'old-b' }])
    .on('delete_retired_model', null);
  // The picker starts afresh even with an old record in storage.
  localStorage.setItem('vimse.onboarding', JSON.stringify({ modelId: 'whisper-small', downloadId: 'whisper-small', extraModelId: 'whisper-small' }));
  useOnboardingStore.getState().reset(false);
});
afterEach(() => cleanup());

describe('replacing a retired model', { timeout: 30_000 }, () => {
  it('recommends for the spoken languages, downloads the pick, then uses it and removes the retired models', async () => {
    const { done } = await open(['en']);
    expect(useOnboardingStore.getState()).toMatchObject({ languages: ['en'], modelId: null, downloadId: null, extraModelId: null });
    expect([...document.querySelectorAll('.pk-card')].map((c) => c.getAttribute('data-model'))).toEqual([
      'cohere-transcribe-03-2026',
      'parakeet-unified-en-0.6b',
      'canary-qwen-2.5b',
    ]);
    expect(within(card('cohere-transcribe-03-2026')).getByText(t('modelTable.roles.recommended'))).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: t('onboarding.model.download', { size: '600 MB' }) }));
    await vi.waitFor(() => expect(backend.callsOf('download_model')).toEqual([{ modelId: 's-cohere' }]), WAIT);
    await screen.findByRole('button', { name: t('onboarding.shell.continue') }, WAIT);

    // Choosing another while the first downloads pauses it, and says so.
    fireEvent.click(card('parakeet-unified-en-0.6b'));
    await screen.findByRole('button', { name: t('onboarding.model.downloadInstead', { size: '600 MB' }) }, WAIT);
    // The catalogue model's own name, not the store's.
    expect(screen.getByText(t('onboarding.model.pauses', { name: 'Cohere Transcribe', percent: 0 }))).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: t('onboarding.model.downloadInstead', { size: '600 MB' }) }));
    await vi.waitFor(() => expect(backend.callsOf('cancel_download')).toEqual([{ modelId: 's-cohere' }]), WAIT);
    await vi.waitFor(() => expect(backend.callsOf('download_model')).toEqual([{ modelId: 's-cohere' }, { modelId: 's-parakeet' }]), WAIT);
    expect(screen.queryByText(t('onboarding.model.resumeLater'))).toBeNull();

    downloaded.add('s-parakeet');
    await act(async () => backend.emit('model-download-complete', 's-parakeet'));
    await vi.waitFor(() => expect(done).toHaveBeenCalledTimes(1), WAIT);
    expect(backend.callsOf('set_active_model')).toEqual([{ modelId: 's-parakeet' }]);
    expect(backend.callsOf('delete_retired_model')).toEqual([{ modelId: 'old-a' }, { modelId: 'old-b' }]);
    expect(localStorage.getItem('vimse.onboarding')).toBeNull();
  });

  it('adds a model chosen from the full table as an extra card that stays when a pick is chosen again', async () => {
    await open(['en']);
    fireEvent.click(screen.getByRole('button', { name: t('onboarding.model.showAll', { count: 5 }) }));
    const search = await screen.findByRole('searchbox', { name: t('modelTable.search') }, WAIT);
    fireEvent.change(search, { target: { value: 'whisper small' } });
    expect([...document.querySelectorAll('.mdl-row')].map((r) => r.getAttribute('data-model'))).toEqual(['whisper-small']);
    fireEvent.click(document.querySelector('.mdl-row[data-model="whisper-small"]')!);
    // Escape clears the search, and with an empty search returns to the cards.
    fireEvent.keyDown(window, { key: 'Escape' });
    expect((search as HTMLInputElement).value).toBe('');
    fireEvent.keyDown(window, { key: 'Escape' });
    await vi.waitFor(() => expect(card('whisper-small')).toBeTruthy(), WAIT);
    expect(within(card('whisper-small')).getByText(t('modelTable.roles.fromAll'))).toBeTruthy();
    fireEvent.click(card('cohere-transcribe-03-2026'));
    await vi.waitFor(() => expect(card('cohere-transcribe-03-2026').classList.contains('pk-large')).toBe(true), WAIT);
    expect(card('whisper-small').classList.contains('pk-line-row')).toBe(true);
    expect(useOnboardingStore.getState().extraModelId).toBe('whisper-small');
  });

  it('shows six spoken languages as capital codes in four columns, and one overall column in the table', async () => {
    // Every curated model offered: the catalogue has results for English only, so one fallback shows.
    store = curatedSpeechModels().map((m) => entry('s-' + m.id, m.repository.replace(/^vimse-models\//, '').replace(/-gguf$/, '')));
    await open(['en', 'de', 'fr', 'es', 'it', 'pt']);
    expect(document.querySelectorAll('.pk-card').length).toBe(1);
    const grades = document.querySelector('.pk-large .pk-grades')!;
    expect(grades.classList.contains('pk-grades-4')).toBe(true);
    expect([...grades.querySelectorAll('.pk-grade > span:last-child')].map((s) => s.textContent)).toEqual(['EN', 'DE', 'FR', 'ES', 'IT', 'PT']);
    fireEvent.keyDown(window, { key: 'w' });
    const search = await screen.findByRole('searchbox', { name: t('modelTable.search') }, WAIT);
    expect((search as HTMLInputElement).value).toBe('w');
    expect([...document.querySelectorAll('.mdl-cols .mdl-col')].map((c) => c.textContent)).toEqual([
      t('modelTable.allLanguages'),
      t('modelTable.speed'),
      t('modelTable.size'),
    ]);
  });

  it('says so when the tag filters alone leave nothing', async () => {
    await open(['en']);
    fireEvent.click(screen.getByRole('button', { name: t('onboarding.model.showAll', { count: 5 }) }));
    await screen.findByRole('searchbox', undefined, WAIT);
    for (const tag of ['preview', 'translate']) fireEvent.click(screen.getByRole('button', { name: t(`modelTable.tags.${tag}`) }));
    expect(screen.getByText(t('modelTable.noFilterMatch'))).toBeTruthy();
  });
});
