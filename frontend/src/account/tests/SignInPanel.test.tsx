import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { backend, settle } from '../../testing/fakeBackend';
import { i18n } from '../../theme/i18n';
import { useAccount } from '../../services/account';
import { SignInPanel } from '../SignInPanel';

vi.mock('../../theme/ipc', async () => (await import('../../testing/fakeBackend')).ipcMock);
vi.mock('../../lib/notify', () => ({ notifyError: vi.fn(), notifySuccess: vi.fn(), notifyInfo: vi.fn(), notifyPlain: vi.fn() }));

const t = (k: string, o?: Record<string, unknown>): string => String(i18n.t(k, o as never));

function Panel({ mode, onSignedIn }: { mode: 'inn' | 'ny'; onSignedIn?: () => void }) {
  const account = useAccount();
  return <SignInPanel account={account} initialMode={mode} onSignedIn={onSignedIn} />;
}

async function fill(label: string, value: string) {
  fireEvent.change(screen.getByLabelText(label), { target: { value } });
  await act(settle);
}

async function submit(name: string) {
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name }));
    await settle();
  });
}

beforeEach(() => {
  backend.reset();
  document.documentElement.dataset.platform = 'windows';
  backend.on('kvisl_auth_status', { signed_in: false, email: null, provider: null }).on('kvisl_nyheter', { vis: true });
});
afterEach(cleanup);

describe('sign-in panel', () => {
  it('moves a sign-in of an unconfirmed address to the code form', async () => {
    backend.fail('kvisl_auth_password_sign_in', 'email_not_confirmed');
    render(<Panel mode="inn" />);
    await act(settle);
    await fill(t('kvisl_konto.password.email'), 'kari@example.no');
    await fill(t('kvisl_konto.password.password'), 'fjellvann-topp');
    await submit(t('kvisl_konto.password.signIn'));
    expect(screen.getByLabelText(t('kvisl_konto.email.codeLabel'))).toBeTruthy();
    expect(screen.getByText(t('kvisl_konto.errors.email_not_confirmed'))).toBeTruthy();
  });

  it('moves a sign-up of a known address to the sign-in form', async () => {
    backend.fail('kvisl_auth_signup', 'already_registered');
    render(<Panel mode="ny" />);
    await act(settle);
    await fill(t('kvisl_konto.password.email'), 'kari@example.no');
    await fill(t('kvisl_konto.password.newPassword'), 'Fjellvann7kmXy');
    expect(screen.getByText(t('kvisl_konto.password.strength.3'))).toBeTruthy();
    await submit(t('kvisl_konto.password.signUp'));
    expect(document.querySelector('.ac-panel')?.getAttribute('data-mode')).toBe('inn');
  });

  it('names a control character in a new password, and caps the address at the service\'s length', async () => {
    render(<Panel mode="ny" />);
    await act(settle);
    await fill(t('kvisl_konto.password.email'), 'kari@example.no');
    await fill(t('kvisl_konto.password.newPassword'), 'Fjellvann7km\u0007Xy');
    expect(screen.getByText(t('kvisl_konto.password.kontrolltegn'))).toBeTruthy();
    expect(screen.queryByText(t('kvisl_konto.password.strength.2'))).toBeNull();
    expect((screen.getByRole('button', { name: t('kvisl_konto.password.signUp') }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByLabelText(t('kvisl_konto.password.email')).getAttribute('maxlength')).toBe('254');
  });

  it('confirms a sign-up with the mailed code and sends the newsletter consent', async () => {
    backend.on('kvisl_auth_signup', { confirm: true, status: { signed_in: false, email: null, provider: null } });
    backend.on('kvisl_auth_signup_verify', { signed_in: true, email: 'kari@example.no', provider: 'email' });
    backend.on('kvisl_auth_fornavn', null).on('kvisl_epost_samtykke', {});
    const signedIn = vi.fn();
    render(<Panel mode="ny" onSignedIn={signedIn} />);
    await act(settle);
    fireEvent.click(screen.getByLabelText(t('kvisl_konto.nyheter.boks')));
    await fill(t('kvisl_konto.password.email'), ' kari@example.no ');
    await fill(t('kvisl_konto.password.newPassword'), 'Fjellvann7kmXy');
    await submit(t('kvisl_konto.password.signUp'));
    await fill(t('kvisl_konto.email.codeLabel'), '123 456');
    await submit(t('kvisl_konto.password.confirm'));
    expect(backend.callsOf('kvisl_auth_signup_verify')).toEqual([{ email: 'kari@example.no', code: '123456' }]);
    expect(backend.callsOf('kvisl_epost_samtykke')).toEqual([{ svar: 'ja', kilde: 'registrering' }]);
    expect(signedIn).toHaveBeenCalledTimes(1);
  });

  it('says why «Logg inn» stays disabled for a password with a control character', async () => {
    render(<Panel mode="inn" />);
    await act(settle);
    await fill(t('kvisl_konto.password.email'), 'kari@example.no');
    await fill(t('kvisl_konto.password.password'), 'fjellvann\u001btopp');
    expect((screen.getByRole('button', { name: t('kvisl_konto.password.signIn') }) as HTMLButtonElement).disabled).toBe(true);
    const why = screen.getByText(t('kvisl_konto.password.kontrolltegn'));
    expect(screen.getByLabelText(t('kvisl_konto.password.password')).getAttribute('aria-describedby')).toBe(why.id);
    await fill(t('kvisl_konto.password.password'), 'fjellvann-topp');
    expect(screen.queryByText(t('kvisl_konto.password.kontrolltegn'))).toBeNull();
  });

  it.each([['C0', '\u0001'], ['C1 next line', '\u0085'], ['C1 control sequence introducer', '\u009b']])('refuses a new password with a %s control character and says why', async (_, control) => {
    render(<Panel mode="ny" />);
    await act(settle);
    await fill(t('kvisl_konto.password.email'), 'kari@example.no');
    await fill(t('kvisl_konto.password.newPassword'), `Fjellvann7km${control}Xy`);
    expect((screen.getByRole('button', { name: t('kvisl_konto.password.signUp') }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText(t('kvisl_konto.password.kontrolltegn'))).toBeTruthy();
  });
});
