import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../../testing/fakeBackend';
import { i18n } from '../../theme/i18n';

vi.mock('../../theme/ipc', async () => (await import('../../testing/fakeBackend')).ipcMock);

import { JobIndicator } from '../Footer';
import { resetTranscriptionJobStoreForTests } from '../../stores/transcriptionJobStore';
import type { TranscriptionJobStatus } from '../../theme/bindings/types.gen';

beforeEach(() => {
  backend.reset();
  resetTranscriptionJobStoreForTests();
});
afterEach(cleanup);

describe('the re-transcription indicator', () => {
  it.each<[string, Array<[number, TranscriptionJobStatus]>, string | null]>([
    ['nothing under way', [], null],
    ['a queued job', [[1, { state: 'queued' }]], i18n.t('settings.history.waiting')],
    ['a job that has just started', [[1, { state: 'queued' }], [2, { state: 'running', percent: 0 }]], i18n.t('settings.history.transcribing')],
    ['a running job beside a queued one', [[1, { state: 'queued' }], [2, { state: 'running', percent: 41.6 }]],
      i18n.t('settings.history.transcribingPercent', { percent: 42 })],
    ['a job that finished', [[1, { state: 'running', percent: 90 }], [1, { state: 'finished' }]], null],
  ])('%s', (_, statuses, text) => {
    render(<JobIndicator onOpenHistory={() => {}} />);
    act(() => {
      for (const [entry_id, status] of statuses) backend.emit('transcription-job', { entry_id, status });
    });
    if (text === null) expect(screen.queryByRole('button')).toBeNull();
    else expect(screen.getByRole('button').textContent).toBe(text);
  });
});
