import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { backend, settle } from '../../testing/fakeBackend';
import { i18n } from '../../theme/i18n';

vi.mock('../../theme/ipc', async () => (await import('../../testing/fakeBackend')).ipcMock);
vi.mock('../../lib/notify', () => ({ notifyError: vi.fn(), notifySuccess: vi.fn(), notifyInfo: vi.fn(), notifyPlain: vi.fn() }));
vi.mock('qrcode', () => ({ default: { toDataURL: async () => 'data:image/png;base64,AAAA' } }));

import { notifyError, notifySuccess } from '../../lib/notify';
import { supportEmail } from '../../lib/site';
import { Konto } from '../Konto';

const t = (k: string, o?: Record<string, unknown>): string => String(i18n.t(k, o as never));

function signedIn() {
  backend.answer('kvisl_auth_status', { ok: { signed_in: true, email: 'kari@example.no', provider: 'google' } });
}

beforeEach(() => {
  backend.reset();
  vi.mocked(notifyError).mockClear();
  vi.mocked(notifySuccess).mockClear();
  localStorage.clear();
});
afterEach(cleanup);

describe('the account section', () => {
  it('shows the newsletter switch at once, keeps the row when off, and puts it back when the answer fails', async () => {
    signedIn();
    backend.answer('kvisl_nyheter', { ok: { vis: false, nyheter: true, reservert: false, spurt: true, sporsmal: false } });
    let refuse: (e: unknown) => void = () => {};
    backend.answer('kvisl_epost_samtykke', () => new Promise((_, reject) => (refuse = reject)));
    render(<Konto />);
    await act(settle);
    const box = () => screen.getByRole('switch', { name: t('kvisl_konto.nyheter.bryter') }) as HTMLInputElement;
    expect(box().checked).toBe(true);
    fireEvent.click(box());
    expect(box().checked).toBe(false);
    expect(backend.callsOf('kvisl_epost_samtykke')).toEqual([{ svar: 'nei', kilde: 'innstillinger' }]);
    await act(async () => {
      refuse('network');
      await settle();
    });
    expect(box().checked).toBe(true);
    expect(notifyError).toHaveBeenCalledWith('kvisl_konto.errors.network');
  });

  it.each([
    [{ ok: { signed_in: false, email: null, provider: null } }, 'success', 'kvisl_konto.delete.deleted'],
    [{ err: 'keychain' }, 'success', 'kvisl_konto.delete.deleted'],
    [{ err: 'network' }, 'error', 'kvisl_konto.errors.network'],
    [{ err: 'server' }, 'error', 'kvisl_konto.delete.failed'],
  ] as const)('deleting the account answering %j shows %s %s', async (answer, kind, key) => {
    signedIn();
    backend.answer('kvisl_nyheter', { ok: null });
    backend.answer('kvisl_konto_slett', answer);
    render(<Konto />);
    await act(settle);
    fireEvent.click(screen.getByRole('button', { name: t('kvisl_konto.delete.button') }));
    fireEvent.click(screen.getByRole('button', { name: t('kvisl_konto.delete.confirm') }));
    await act(settle);
    if (kind === 'success') expect(notifySuccess).toHaveBeenCalledWith(key);
    else expect(notifyError).toHaveBeenCalledWith(key, { values: { epost: supportEmail } });
  });

  it('saves the first name on Enter through the cache and the account', async () => {
    signedIn();
    backend.answer('kvisl_nyheter', { ok: null });
    backend.answer('kvisl_auth_lagre_fornavn', { ok: true });
    render(<Konto />);
    await act(settle);
    const input = screen.getByLabelText(t('kvisl_konto.nameLabel')) as HTMLInputElement;
    fireEvent.change(input, { target: { value: '  Kari  ' } });
    fireEvent.blur(input);
    await act(settle);
    expect(localStorage.getItem('kvisla.fornavn')).toBe('Kari');
    expect(backend.callsOf('kvisl_auth_lagre_fornavn')).toEqual([{ navn: 'Kari' }]);
    // Another window's change reaches the input.
    await act(async () => {
      window.dispatchEvent(new CustomEvent('kvisla-fornavn', { detail: 'Ola' }));
    });
    expect(input.value).toBe('Ola');
  });

  it.each([
    ['ingen_tjeneste', true],
    ['svarer_ikke', true],
    ['ingen_tjeneste', false],
  ] as const)('says once, with the reason %s, that the sign-in is not remembered (signed in: %s)', async (grunn, inn) => {
    if (inn) signedIn();
    else backend.answer('kvisl_auth_status', { ok: { signed_in: false, email: null, provider: null } });
    backend.answer('kvisl_nyheter', { ok: null });
    backend.answer('kvisl_konto_lagring', { ok: { husket: false, grunn } });
    render(<Konto />);
    await act(settle);
    const notes = screen.getAllByTestId('memory-only');
    expect(notes).toHaveLength(1);
    expect(notes[0].textContent).toBe(`${t('kvisl_konto.husket.ikke')} ${t('kvisl_konto.husket.' + grunn)}`);
    expect(notes[0].textContent).toContain('Secret Service');
  });

  it('says nothing of it where the sign-in is kept, or when the question fails', async () => {
    for (const answer of [{ ok: { husket: true, grunn: null } }, { err: 'gone' }]) {
      cleanup();
      signedIn();
      backend.answer('kvisl_nyheter', { ok: null });
      backend.answer('kvisl_konto_lagring', answer);
      render(<Konto />);
      await act(settle);
      expect(screen.queryByTestId('memory-only')).toBeNull();
      expect(screen.getByTestId('identity')).toBeTruthy();
    }
  });
});
