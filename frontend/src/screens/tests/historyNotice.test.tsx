import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../../testing/fakeBackend';
import { i18n } from '../../theme/i18n';
import { forgetHistoryNotice, HistoryNotice } from '../HistoryNotice';

vi.mock('../../theme/ipc', async () => (await import('../../testing/fakeBackend')).ipcMock);

const path = '/home/kari/.local/share/no.brattelidan.dictation/history.db.korrupt-1766000000';

async function flush() {
  await act(async () => {
    await Promise.resolve();
  });
}

beforeEach(() => {
  backend.reset();
  forgetHistoryNotice();
});
afterEach(() => cleanup());

describe('damaged history notice', () => {
  it('says once where the damaged history went, and asks the back end once per page', async () => {
    backend.on('take_history_set_aside', path);
    const first = render(<HistoryNotice />);
    await flush();
    expect(screen.getByText(i18n.t('kvisl_historikk_skadet.title'))).toBeTruthy();
    expect(screen.getByText(String(i18n.t('kvisl_historikk_skadet.body', { path })))).toBeTruthy();
    expect(first.container.textContent).toContain(path);
    fireEvent.click(screen.getByText(i18n.t('kvisl_historikk_skadet.dismiss')));
    expect(first.container.textContent).toBe('');
    // A screen mounted again on the same page asks nothing more.
    render(<HistoryNotice />);
    await flush();
    expect(backend.callsOf('take_history_set_aside')).toHaveLength(1);
  });

  it.each([
    ['a sound history', null],
    ['an answer that is no path', 7],
  ])('shows nothing for %s', async (_, answer) => {
    backend.on('take_history_set_aside', answer);
    const { container } = render(<HistoryNotice />);
    await flush();
    expect(container.textContent).toBe('');
  });

  it('shows nothing when the back end cannot be asked', async () => {
    const { container } = render(<HistoryNotice />);
    await flush();
    expect(container.textContent).toBe('');
  });
});
