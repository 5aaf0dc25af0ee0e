// The home page says it is ready to dictate only while the shell's readiness badge shows no tone.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import { backend, settle } from '../../testing/fakeBackend';

vi.mock('../../theme/ipc', async () => {
  const { ipcMock } = await import('../../testing/fakeBackend');
  return ipcMock;
});

import Home from '../Home';
import { badgeTone, BadgeToneContext, type Readiness } from '../../screens/readiness';
import '../../theme/i18n';
import { resetSettingsStoreForTests, useSettingsStore } from '../../stores/settingsStore';
import { useHistorySnapshotStore } from '../../stores/historySnapshot';
import { kvislSettings } from '../../testing/kvislSettingsFixtures';

beforeEach(() => {
  backend.reset();
  resetSettingsStoreForTests();
  useHistorySnapshotStore.setState({ loading: true, history: [], stats: null, loadedDay: null });
  useSettingsStore.setState({
    settings: { bindings: { transcribe: { id: 'transcribe', name: '', description: '', default_binding: 'ctrl+super', current_binding: 'ctrl+super' } } },
    isLoading: false,
  });
  backend.answer('get_history_entries', { ok: { entries: [], has_more: false } });
  backend.answer('get_kvisl_settings', { ok: kvislSettings() });
});
afterEach(cleanup);

async function renderHome(tone: ReturnType<typeof badgeTone> | undefined) {
  render(
    <BadgeToneContext.Provider value={tone}>
      <Home />
    </BadgeToneContext.Provider>,
  );
  await act(settle);
}

const states: Array<[string, boolean, Readiness]> = [
  ['nothing to say', false, null],
  ['a meeting records', true, null],
  ['microphone access is missing', false, { kind: 'tillatelse', mangler: 'mikrofon' }],
  ['the cloud needs the account', false, { kind: 'sky', grunn: 'konto' }],
  ['the cloud needs the network', false, { kind: 'sky', grunn: 'nett' }],
  ['the model failed', false, { kind: 'feil' }],
  ['the model downloads', false, { kind: 'laster_ned', percent: 40 }],
  ['the model loads', false, { kind: 'laster' }],
];

describe('the home page and the readiness badge', () => {
  it.each(states)('when %s', async (_, meeting, state) => {
    const tone = badgeTone(meeting, state);
    await renderHome(tone);
    const ready = tone === null;
    expect(screen.queryByText('Klar når du er.') !== null).toBe(ready);
    expect(screen.queryByText('Ingen ord i dag ennå.') !== null).toBe(!ready);
    expect(document.querySelector('.h-empty-hint') !== null).toBe(ready);
  });

  it('is not ready outside a shell, whose badge is unknown', async () => {
    await renderHome(undefined);
    expect(screen.getByText('Ingen ord i dag ennå.')).toBeTruthy();
  });

  it('draws the dictation key with the key names of the platform the page reports', async () => {
    await renderHome(null);
    const caps = () => [...document.querySelectorAll('.h-empty-hint kbd')].map((k) => k.textContent);
    expect(caps()).toEqual(['Ctrl', 'Win']);
  });
});
