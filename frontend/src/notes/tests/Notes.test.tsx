// The notes page's parts that need an account or a failing back end: the sync question and
// switch, the save errors, and a sync that brings a new version of the note being typed in.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { backend, settle } from '../../testing/fakeBackend';

vi.mock('../../theme/ipc', async () => {
  const { ipcMock } = await import('../../testing/fakeBackend');
  return ipcMock;
});
const notified = vi.hoisted(() => [] as Array<[string, unknown]>);
const dismissed = vi.hoisted(() => [] as Array<string | number>);
vi.mock('../../lib/notify', () => ({
  notifyError: (key: string, opts?: unknown) => notified.push([key, opts]),
  notifySuccess: (key: string, opts?: unknown) => notified.push([key, opts]),
  dismissNotification: (id: string | number) => dismissed.push(id),
}));

import Notes from '../Notes';
import { syncQuestionKey, type Notat } from '../notes';
import '../../theme/i18n';

const note: Notat = { id: 'a1', tekst: 'Handleliste\nmelk', opprettet: 1_700_000_000_000, endret: 1_700_000_000_000 };
const card = { id: 'a1', tittel: 'Handleliste', utdrag: 'melk', opprettet: note.opprettet, endret: note.endret };

let stored: Notat;
let owner: string;
beforeEach(() => {
  backend.reset();
  notified.length = 0;
  dismissed.length = 0;
  owner = 'konto-a';
  backend.answer('kvisl_notat_eier', () => owner);
  localStorage.clear();
  stored = { ...note };
  backend.answer('kvisl_notat_liste', () => [card]);
  backend.answer('kvisl_notat_hent', () => stored);
  backend.answer('kvisl_notat_synk', { ok: false });
  backend.answer('kvisl_notat_synk_status', { ok: { innlogget: true, pa: false, sist: null, feil: null } });
});
afterEach(cleanup);

async function show() {
  render(<Notes />);
  await act(settle);
  await act(settle);
}

const text = () => screen.getByTestId('notes-text') as HTMLTextAreaElement;

describe('the sync question', () => {
  it('asks once when signed in with sync off, and «Ikke nå» keeps it away', async () => {
    await show();
    expect(screen.getByTestId('notes-sync-question')).toBeTruthy();
    fireEvent.click(screen.getByText('Ikke nå'));
    expect(screen.queryByTestId('notes-sync-question')).toBeNull();
    expect(localStorage.getItem(syncQuestionKey)).toBe('1');
    expect(backend.called('kvisl_notat_sett_synk')).toEqual([]);
  });

  it('turns sync on with «Slå på», and stays when the back end does not store it', async () => {
    backend.answer('kvisl_notat_sett_synk', { ok: false });
    await show();
    fireEvent.click(screen.getByText('Slå på'));
    await act(settle);
    expect(backend.callsOf('kvisl_notat_sett_synk')).toEqual([{ pa: true }]);
    expect(notified.map(([k]) => k)).toEqual(['kvisl_notater.sync.failed']);
    expect(screen.getByTestId('notes-sync-question')).toBeTruthy();
    expect(localStorage.getItem(syncQuestionKey)).toBeNull();

    backend.answer('kvisl_notat_sett_synk', { ok: true });
    fireEvent.click(screen.getByText('Slå på'));
    await act(settle);
    expect(screen.queryByTestId('notes-sync-question')).toBeNull();
    expect(localStorage.getItem(syncQuestionKey)).toBe('1');
    fireEvent.click(screen.getByTestId('notes-settings'));
    expect((screen.getByTestId('notes-sync-switch') as HTMLInputElement).checked).toBe(true);
  });

  it('is not asked signed out, and the switch is not offered', async () => {
    backend.answer('kvisl_notat_synk_status', { ok: { innlogget: false, pa: false } });
    await show();
    expect(screen.queryByTestId('notes-sync-question')).toBeNull();
    expect(screen.queryByTestId('notes-settings')).toBeNull();
  });
});

describe('saving', () => {
  it.each([
    ['for_langt', 'kvisl_notater.tooLong'],
    ['skrivefeil', 'kvisl_common.saveFailed'],
  ])('a refused save (%s) says %s under one id and keeps the text', async (error, key) => {
    backend.answer('kvisl_notat_lagre', { err: error });
    await show();
    fireEvent.change(text(), { target: { value: 'Handleliste\nmelk og brød' } });
    fireEvent.blur(text());
    await act(settle);
    expect(notified).toEqual([[key, { id: 'notat-lagre' }]]);
    expect(text().value).toBe('Handleliste\nmelk og brød');
    expect(screen.getByText('melk og brød')).toBeTruthy();
  });

  it('keeps what the user types when a sync brings another version of the note', async () => {
    await show();
    fireEvent.change(text(), { target: { value: 'Handleliste\nmelk, egg' } });
    stored = { ...note, tekst: 'Handleliste\nfra den andre maskinen', endret: note.endret + 1 };
    await act(async () => {
      backend.emit('kvisl-notater', null);
      await settle();
    });
    expect(text().value).toBe('Handleliste\nmelk, egg');
    expect(screen.getByText('melk, egg')).toBeTruthy();
  });

  it('deletes a note left blank only after its save on the way has landed', async () => {
    const order: string[] = [];
    let release = () => {};
    backend.answer('kvisl_notat_lagre', (args: Record<string, unknown>) => new Promise((resolve) => {
      release = () => {
        order.push('lagre');
        resolve({ ...note, tekst: args.tekst });
      };
    }));
    backend.answer('kvisl_notat_slett', () => {
      order.push('slett');
      return null;
    });
    backend.answer('kvisl_notat_ny', { ok: { id: 'b2', tekst: '', opprettet: 1, endret: 1 } });
    await show();
    fireEvent.change(text(), { target: { value: '   ' } });
    fireEvent.blur(text());
    await act(settle);
    fireEvent.click(screen.getByTestId('notes-new'));
    await act(settle);
    expect(order).toEqual([]);
    await act(async () => {
      release();
      await settle();
    });
    expect(order).toEqual(['lagre', 'slett']);
  });

  it('takes the other version when nothing was typed', async () => {
    await show();
    stored = { ...note, tekst: 'Handleliste\nfra den andre maskinen', endret: note.endret + 1 };
    await act(async () => {
      backend.emit('kvisl-notater', null);
      await settle();
    });
    expect(text().value).toBe('Handleliste\nfra den andre maskinen');
  });

  it('gives a new note\'s editor the focus from an empty list, also when a frame comes before the render', async () => {
    backend.answer('kvisl_notat_liste', () => []);
    backend.answer('kvisl_notat_ny', { ok: { id: 'b2', tekst: '', opprettet: 1, endret: 1 } });
    await show();
    const frame = vi.spyOn(window, 'requestAnimationFrame').mockImplementation((run) => {
      run(0);
      return 0;
    });
    try {
      fireEvent.click(screen.getByTestId('notes-new'));
      await act(settle);
      expect(document.activeElement).toBe(text());
      expect(text().value).toBe('');
    } finally {
      frame.mockRestore();
    }
  });

  it('carries the owner its list was read for, and the undo goes with the account', async () => {
    backend.answer('kvisl_notat_lagre', (args: Record<string, unknown>) => ({ ...note, tekst: args.tekst }));
    backend.answer('kvisl_notat_slett', () => stored);
    backend.answer('kvisl_notat_angre', () => stored);
    await show();
    fireEvent.change(text(), { target: { value: 'Handleliste\nmelk, egg' } });
    fireEvent.blur(text());
    await act(settle);
    expect(backend.callsOf('kvisl_notat_lagre')).toEqual([{ id: 'a1', tekst: 'Handleliste\nmelk, egg', eier: 'konto-a' }]);

    fireEvent.click(screen.getByTestId('notes-delete'));
    // The row leaves before the notice comes with its «Angre»: waited for, not slept past.
    await act(() => vi.waitFor(() => expect(notified.map(([key]) => key)).toContain('kvisl_notater.deleted'), { timeout: 10_000 }));
    const undo = notified.find(([key]) => key === 'kvisl_notater.deleted')?.[1] as
      | { id: string; action: { onClick: () => void } }
      | undefined;
    expect(undo).toBeTruthy();
    owner = 'konto-b';
    await act(async () => {
      backend.emit('kvisl-konto-endret', { signed_in: true, email: null, provider: null });
      await settle();
    });
    expect(dismissed).toContain(undo!.id);
    // An «Angre» clicked as the notice went still names the account that deleted the note.
    await act(async () => {
      undo!.action.onClick();
      await settle();
    });
    expect(backend.callsOf('kvisl_notat_angre')).toEqual([{ notat: stored, eier: 'konto-a' }]);
  });
});
