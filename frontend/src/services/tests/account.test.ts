import { beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../../testing/fakeBackend';
import { AccountService, isValidCode, isValidEmail, normaliseAccountError } from '../account';

vi.mock('../../theme/ipc', async () => (await import('../../testing/fakeBackend')).ipcMock);

const signedIn = { signed_in: true, email: 'kari@example.no', provider: 'google' };

function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

beforeEach(() => {
  backend.reset();
  localStorage.clear();
  document.documentElement.dataset.platform = 'windows';
  backend.on('kvisl_auth_fornavn', null).on('kvisl_auth_cancel', null);
});

describe('account error codes', () => {
  it.each([
    ['wrong_password', 'wrong_password'],
    ['rate_limited', 'rate_limited'],
    ['Command kvisl_auth_start not found', 'not_in_this_build'],
    [new Error('UNKNOWN COMMAND kvisl_auth_start'), 'not_in_this_build'],
    ['something broke', 'internal'],
    [{ code: 42 }, 'internal'],
    ['Wrong_Password', 'internal'],
  ])('%j becomes %s', (failure, code) => {
    expect(normaliseAccountError(failure)).toBe(code);
  });
});

describe('sign-in form checks', () => {
  it.each([
    ['  kari@example.no ', true],
    ['kari@example', false],
    ['kari @example.no', false],
    ['@example.no', false],
    ['kari@@example.no', false],
    // The service's limit of 254 characters.
    [`${'k'.repeat(243)}@example.no`, true],
    [`${'k'.repeat(244)}@example.no`, false],
  ])('e-mail %j is %s', (text, ok) => expect(isValidEmail(text)).toBe(ok));

  it.each([
    ['123456', true],
    ['123 456', true],
    ['12-34-56-78-90', true],
    ['12345', false],
    ['12345678901', false],
    ['12345a', false],
  ])('code %j is %s', (text, ok) => expect(isValidCode(text)).toBe(ok));
});

describe('browser sign-in attempts', () => {
  it('ignores the failure of a sign-in that a newer one replaced', async () => {
    const first = deferred();
    const second = deferred();
    const pending = [first, second];
    backend.on('kvisl_auth_start', () => pending.shift()!.promise);
    const account = new AccountService();
    const a = account.signIn('google');
    const b = account.signIn('microsoft');
    first.reject('network');
    expect(await a).toBe(false);
    expect(account.snapshot.error).toBeNull();
    expect(account.snapshot.busy).toBe('microsoft');
    second.resolve(signedIn);
    expect(await b).toBe(true);
    expect(account.snapshot).toMatchObject({ status: signedIn, busy: null, error: null });
  });

  it('keeps a cancelled sign-in silent and reports other failures as codes', async () => {
    const account = new AccountService();
    backend.fail('kvisl_auth_start', 'cancelled');
    expect(await account.signIn('google')).toBe(false);
    expect(account.snapshot.error).toBeNull();
    backend.fail('kvisl_auth_start', 'Command kvisl_auth_start not found');
    await account.signIn('google');
    expect(account.snapshot.error).toBe('not_in_this_build');
  });

  it('cancels a waiting browser sign-in before a password sign-in', async () => {
    const browser = deferred();
    backend.on('kvisl_auth_start', () => browser.promise).on('kvisl_auth_password_sign_in', signedIn);
    const account = new AccountService();
    const waiting = account.signIn('google');
    expect(await account.passwordSignIn('kari@example.no', 'hemmelig')).toBe(true);
    const order = backend.calls.map((c) => c.command);
    expect(order.indexOf('kvisl_auth_cancel')).toBeLessThan(order.indexOf('kvisl_auth_password_sign_in'));
    // The abandoned browser attempt answers late with a failure: it changes nothing.
    browser.reject('cancelled');
    expect(await waiting).toBe(false);
    expect(account.snapshot).toMatchObject({ status: signedIn, error: null, busy: null });
  });

  it('does not cancel anything when no browser sign-in waits', async () => {
    backend.on('kvisl_auth_password_sign_in', signedIn);
    await new AccountService().passwordSignIn('kari@example.no', 'hemmelig');
    expect(backend.callsOf('kvisl_auth_cancel')).toHaveLength(0);
  });
});

describe('account status and first name', () => {
  it('fills the cached first name from the account after a sign-in, and clears it on sign-out', async () => {
    backend.on('kvisl_auth_email_verify', signedIn).on('kvisl_auth_fornavn', 'Kari');
    backend.on('kvisl_auth_sign_out', { signed_in: false, email: null, provider: null });
    const account = new AccountService();
    expect(await account.emailVerify('kari@example.no', '123456')).toBe(true);
    expect(localStorage.getItem('kvisla.fornavn')).toBe('Kari');
    expect(await account.signOut()).toBe(true);
    expect(localStorage.getItem('kvisla.fornavn')).toBeNull();
  });

  it('answers the sign-up outcome', async () => {
    const account = new AccountService();
    backend.on('kvisl_auth_signup', { confirm: true, status: { signed_in: false, email: null, provider: null } });
    expect(await account.signUp('kari@example.no', 'langt passord')).toBe('confirm');
    backend.on('kvisl_auth_signup', { confirm: false, status: signedIn });
    expect(await account.signUp('kari@example.no', 'langt passord')).toBe('signed_in');
    expect(account.snapshot.status).toEqual(signedIn);
    backend.fail('kvisl_auth_signup', 'already_registered');
    expect(await account.signUp('kari@example.no', 'langt passord')).toBeNull();
    expect(account.snapshot.error).toBe('already_registered');
  });

  it('follows the account-change event and reads an unreadable status as signed out', async () => {
    const account = new AccountService();
    account.start();
    await vi.waitFor(() => expect(account.snapshot.status).toEqual({ signed_in: false, email: null, provider: null }), { timeout: 10_000 });
    backend.fail('kvisl_auth_start', 'network');
    await account.signIn('google');
    expect(account.snapshot.error).toBe('network');
    backend.emit('kvisl-konto-endret', signedIn);
    expect(account.snapshot).toMatchObject({ status: signedIn, error: null });
    account.stop();
    expect(backend.listening('kvisl-konto-endret')).toBe(0);
  });

  it('re-reads the status after a failed account deletion', async () => {
    localStorage.setItem('kvisla.fornavn', 'Kari');
    backend.fail('kvisl_konto_slett', 'keychain').on('kvisl_auth_status', signedIn);
    const account = new AccountService();
    expect(await account.deleteAccount()).toBe('keychain');
    expect(localStorage.getItem('kvisla.fornavn')).toBeNull();
    expect(account.snapshot.status).toEqual(signedIn);
  });
});
