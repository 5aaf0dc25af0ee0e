// The home page shows the notes' tally as the back end last told it.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import { backend, settle } from '../../testing/fakeBackend';

vi.mock('../../theme/ipc', async () => {
  const { ipcMock } = await import('../../testing/fakeBackend');
  return ipcMock;
});

import Home from '../Home';
import '../../theme/i18n';
import { resetSettingsStoreForTests } from '../../stores/settingsStore';
import { useHistorySnapshotStore } from '../../stores/historySnapshot';
import { kvislSettings } from '../../testing/kvislSettingsFixtures';

beforeEach(() => {
  backend.reset();
  resetSettingsStoreForTests();
  useHistorySnapshotStore.setState({ loading: true, history: [], stats: null, loadedDay: null });
  backend.answer('get_history_entries', { ok: { entries: [], has_more: false } });
  backend.answer('get_kvisl_settings', { ok: kvislSettings() });
});
afterEach(cleanup);

describe('the tally on the home page', () => {
  it('shows the tally read at the start and each change the event brings', async () => {
    backend.answer('note_tally_status', { ok: { total: 2, last: 'andre' } });
    render(<Home />);
    await act(settle);
    expect(screen.getByTestId('tally').textContent).toBe('Telling: 2 (sist: andre)');
    expect(backend.listening('tally-changed-event')).toBe(1);

    await act(async () => backend.emit('tally-changed-event', { total: 3, last: 'tredje' }));
    expect(screen.getByTestId('tally').textContent).toBe('Telling: 3 (sist: tredje)');
  });

  it('shows nothing before the first bump, and an event that comes before the read wins', async () => {
    let answer: (v: unknown) => void = () => {};
    backend.on('note_tally_status', () => new Promise((r) => (answer = r)));
    render(<Home />);
    await act(settle);
    expect(screen.queryByTestId('tally')).toBeNull();

    await act(async () => backend.emit('tally-changed-event', { total: 1, last: 'første' }));
    await act(async () => {
      answer({ total: 0, last: null });
      await settle();
    });
    expect(screen.getByTestId('tally').textContent).toBe('Telling: 1 (sist: første)');
  });

  it('stops listening when it leaves', async () => {
    backend.answer('note_tally_status', { ok: { total: 0, last: null } });
    const { unmount } = render(<Home />);
    await act(settle);
    unmount();
    expect(backend.listening('tally-changed-event')).toBe(0);
  });
});
