// The home page is busy while the answers its notices rest on are still coming: a notice that came
// later would add itself, and its controls, to a page already read. An answer that fails ends the
// wait as well.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render } from '@testing-library/react';
import { backend, settle } from '../../testing/fakeBackend';

vi.mock('../../theme/ipc', async () => {
  const { ipcMock } = await import('../../testing/fakeBackend');
  return ipcMock;
});

import Home from '../Home';
import '../../theme/i18n';
import { resetSettingsStoreForTests, useSettingsStore } from '../../stores/settingsStore';
import { useHistorySnapshotStore } from '../../stores/historySnapshot';
import { useKvislSettingsStore } from '../../stores/kvislSettingsStore';
import { kvislSettings } from '../../testing/kvislSettingsFixtures';

const today = new Date();
const day = `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, '0')}-${String(today.getDate()).padStart(2, '0')}`;

beforeEach(() => {
  backend.reset();
  resetSettingsStoreForTests();
  useHistorySnapshotStore.setState({ loading: true, history: [], stats: null, loadedDay: null });
  useKvislSettingsStore.setState({ settings: null, read: false });
  useSettingsStore.setState({ settings: {}, isLoading: false });
  backend.answer('get_history_entries', { ok: { entries: [], has_more: false } });
  // Words today, so the writing-style notice stands while the style is not chosen.
  backend.answer('kvisl_get_stats', { ok: { dictations: 4, wordsTotal: 120, wordsByDay: [{ day, words: 120 }] } });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(cleanup);

// Answers held back until released, one by one.
function held(command: string, answer: () => unknown) {
  let release = () => {};
  backend.on(command, () => new Promise((resolve) => (release = () => resolve(answer()))));
  return () => act(async () => (release(), await settle()));
}

const busy = () => document.querySelector('[data-page="hjem"]')!.getAttribute('aria-busy') === 'true';
// The first notice of the strip: the style notice where it stands (no update, no week before).
const styleNotice = () => document.querySelector('[data-notice="slik"]') !== null;

describe('the home page while its notices are on their way', () => {
  it.each([
    ['the settings answer', true],
    ['the settings fail', false],
  ])('is busy until the style answer and %s, then shows what they say', async (_, settingsAnswer) => {
    const style = held('get_slik_skriver_du', () => true);
    const settings = held('get_kvisl_settings', () => (settingsAnswer ? kvislSettings() : Promise.reject('no settings')));
    render(<Home />);
    await act(settle);
    expect(busy()).toBe(true);
    await style();
    expect(busy()).toBe(true);
    await settings();
    expect(busy()).toBe(false);
    // The style notice stands only where the settings say the style is not chosen.
    expect(styleNotice()).toBe(settingsAnswer);
  });

  it('is not held by a style check that fails', async () => {
    backend.answer('get_kvisl_settings', { ok: kvislSettings() });
    const style = held('get_slik_skriver_du', () => Promise.reject('down'));
    render(<Home />);
    await act(settle);
    expect(busy()).toBe(true);
    await style();
    expect(busy()).toBe(false);
  });
});
