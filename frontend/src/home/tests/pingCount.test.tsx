// The home page shows the newest ping count the back end tells, and stops listening when it goes.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import { backend, settle } from '../../testing/fakeBackend';

vi.mock('../../theme/ipc', async () => (await import('../../testing/fakeBackend')).ipcMock);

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

describe('the home page and the ping count', () => {
  it('shows nothing before the first count, then the newest one told', async () => {
    const { unmount } = render(<Home />);
    await act(settle);
    expect(screen.queryByTestId('ping-count')).toBeNull();
    expect(backend.listening('count-changed-event')).toBe(1);

    act(() => backend.emit('count-changed-event', { count: 1, last_name: 'Ola' }));
    act(() => backend.emit('count-changed-event', { count: 2, last_name: 'Kari' }));
    expect(screen.getByTestId('ping-count').textContent).toBe('2 ping, sist fra Kari');

    unmount();
    expect(backend.listening('count-changed-event')).toBe(0);
  });
});
