import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { backend, settle } from '../../testing/fakeBackend';
import { i18n } from '../../theme/i18n';
import { useAccount } from '../../services/account';
import { Konto, NAME_MAX } from '../steps/Konto';

vi.mock('../../theme/ipc', async () => (await import('../../testing/fakeBackend')).ipcMock);
vi.mock('../../lib/notify', () => ({ notifyError: vi.fn(), notifySuccess: vi.fn(), notifyInfo: vi.fn(), notifyPlain: vi.fn() }));

const t = (k: string, o?: Record<string, unknown>): string => String(i18n.t(k, o as never));

function Step({ onNext, onBack }: { onNext: () => void; onBack: () => void }) {
  const account = useAccount();
  return <Konto account={account} onNext={onNext} onBack={onBack} />;
}

async function click(name: string) {
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name }));
    await settle();
  });
}

beforeEach(() => {
  backend.reset();
  localStorage.clear();
  document.documentElement.dataset.platform = 'windows';
  backend.on('kvisl_nyheter', null).on('kvisl_auth_apple_klar', false).on('kvisl_auth_cancel', null);
});
afterEach(cleanup);

describe('account step', () => {
  it.each([
    ['later', 'kvisl_konto.later', 'onNext'],
    ['back', 'kvisl_onboarding.back', 'onBack'],
  ])('%s gives up a browser sign-in that waits', async (_, key, which) => {
    backend.on('kvisl_auth_status', { signed_in: false, email: null, provider: null });
    backend.on('kvisl_auth_start', () => new Promise(() => undefined));
    const moves = { onNext: vi.fn(), onBack: vi.fn() };
    render(<Step {...moves} />);
    await act(settle);
    await click(t('kvisl_konto.google'));
    expect(backend.callsOf('kvisl_auth_start')).toEqual([{ provider: 'google' }]);
    await click(t(key));
    expect(backend.called('kvisl_auth_cancel')).toHaveLength(1);
    expect(moves[which as 'onNext' | 'onBack']).toHaveBeenCalledTimes(1);
  });

  it('later without a waiting sign-in cancels nothing', async () => {
    backend.on('kvisl_auth_status', { signed_in: false, email: null, provider: null });
    const onNext = vi.fn();
    render(<Step onNext={onNext} onBack={vi.fn()} />);
    await act(settle);
    await click(t('kvisl_konto.later'));
    expect(backend.called('kvisl_auth_cancel')).toHaveLength(0);
    expect(onNext).toHaveBeenCalledTimes(1);
  });

  it('signed in, keeps the tidied first name and sends it without waiting', async () => {
    backend.on('kvisl_auth_status', { signed_in: true, email: 'kari@example.no', provider: 'email' }).on('kvisl_auth_fornavn', null);
    let answer: (v: boolean) => void = () => undefined;
    backend.on('kvisl_auth_lagre_fornavn', () => new Promise((r) => (answer = r)));
    const onNext = vi.fn();
    render(<Step onNext={onNext} onBack={vi.fn()} />);
    await act(settle);
    expect(screen.getByText(t('kvisl_konto.signedInAs', { email: 'kari@example.no' }))).toBeTruthy();
    const field = screen.getByLabelText(t('kvisl_konto.onboarding.nameAsk')) as HTMLInputElement;
    expect(field.maxLength).toBe(NAME_MAX);
    expect(NAME_MAX).toBe(40);
    fireEvent.change(field, { target: { value: '  Kari \t Nordmann ' } });
    await click(t('kvisl_onboarding.next'));
    // Next does not wait for the account's answer.
    expect(onNext).toHaveBeenCalledTimes(1);
    expect(backend.callsOf('kvisl_auth_lagre_fornavn')).toEqual([{ navn: 'Kari Nordmann' }]);
    expect(localStorage.getItem('kvisla.fornavn')).toBe('Kari Nordmann');
    answer(true);
  });
});
