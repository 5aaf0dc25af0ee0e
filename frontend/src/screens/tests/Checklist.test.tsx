// The getting-started checklist says it is busy while it reads what it lists, so that a page is
// not taken as settled before it shows: the page tests judge a page once nothing on it is busy.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render } from '@testing-library/react';
import { backend, settle } from '../../testing/fakeBackend';

vi.mock('../../theme/ipc', async () => {
  const { ipcMock } = await import('../../testing/fakeBackend');
  return ipcMock;
});

import { Checklist } from '../Checklist';
import '../../theme/i18n';
import { useHistorySnapshotStore } from '../../stores/historySnapshot';

const entry = { id: 1, file_name: 'a.wav', timestamp: 1_700_000_000, saved: false, title: '', transcription_text: 'Hei' };

// The meetings' answer held back until `release` is called.
let release: () => void;
beforeEach(() => {
  backend.reset();
  localStorage.clear();
  const held = new Promise<unknown[]>((r) => (release = () => r([])));
  backend.answer('kvisl_mote_list', () => held);
  backend.answer('kvisl_kalender_status', { ok: { tilkoblet: false, tilgjengelig: [] } });
  backend.answer('get_kvisl_dictionary', { ok: [] });
  backend.answer('get_slik_skriver_du', { ok: null });
});
afterEach(cleanup);

const busy = () => document.querySelectorAll('[aria-busy="true"]').length;

describe('the checklist while it reads', () => {
  // With a dictation it lists its steps; without one (the history read) it stays away.
  it.each([
    ['a dictation made', [entry], true],
    ['no dictation yet', [], false],
  ])('with %s: busy until read, then shown or not', async (_, history, shown) => {
    useHistorySnapshotStore.setState({ loading: false, history: history as never, stats: null, loadedDay: null });
    render(<Checklist route="hjem" onStyleStep={() => {}} />);
    await act(settle);
    expect(busy()).toBe(1);
    expect(document.querySelector('.kv-checklist')).toBeNull();
    release();
    await act(settle);
    expect(busy()).toBe(0);
    expect(document.querySelector('.kv-checklist') !== null).toBe(shown);
  });
});
