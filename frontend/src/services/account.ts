// The account: its status, the sign-in flows and their error codes. One service per component
// that uses it; each follows the back end's account-change event while it is started.
import { useEffect, useMemo } from 'react';
import { listen, type Unlisten } from '../theme/ipc';
import { ACCOUNT_CODES, normaliseFailure } from './errors';
import { clearCachedFirstName, syncFirstNameAfterSignIn } from './firstName';
import { isPc } from '../lib/platform';
import { Observable, useObservable } from './store';
import type { AuthProvider, AuthStatus, SignupResult } from '../theme/bindings/types.gen';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export type { AuthStatus };

export type AccountBusy = string | null;

export interface AccountState {
  status: AuthStatus | null;
  busy: AccountBusy;
  error: string | null;
}

export const SIGNED_OUT: AuthStatus = { signed_in: false, email: null, provider: null };

const EMAIL = /^[^@\s]+@[^@\s]+\.[^@\s]+$/;

export function isValidEmail(text: string): boolean {
  const address = text.trim();
  return address.length <= 254 && EMAIL.test(address);
}

export function isValidCode(text: string): boolean {
  return /^\d{6,10}$/.test(text.replace(/[\s-]/g, ''));
}

export const normaliseAccountError = (failure: unknown) => normaliseFailure(failure, ACCOUNT_CODES);

function asStatus(value: unknown): AuthStatus | null {
  return value && typeof value === 'object' && 'signed_in' in value ? (value as AuthStatus) : null;
}

export class AccountService extends Observable<AccountState> {
  // Each browser sign-in takes a number; only the newest one may change the state.
  private attempt = 0;
  private browserPending = false;
  private unlisten: Unlisten | null = null;
  private alive = false;

  constructor() {
    super({ status: null, busy: null, error: null });
  }

  start(): void {
    if (this.alive) return;
    this.alive = true;
    this.unlisten = listen<AuthStatus>('kvisl-konto-endret', ({ payload }) => {
      const status = asStatus(payload);
      if (!status) return;
      this.set(status.signed_in ? { status, error: null } : { status });
    });
    void this.readStatus();
  }

  stop(): void {
    this.alive = false;
    this.unlisten?.();
    this.unlisten = null;
  }

  async readStatus(): Promise<AuthStatus> {
    let status = SIGNED_OUT;
    try {
      status = asStatus(await commands.kvislAuthStatus()) ?? SIGNED_OUT;
    } catch {
      // An unreadable status is shown as signed out.
    }
    this.set({ status });
    return status;
  }

  clearError(): void {
    this.set({ error: null });
  }

  private async stored(value: unknown): Promise<void> {
    const status = asStatus(value);
    if (!status) return;
    this.set({ status });
    if (status.signed_in) await syncFirstNameAfterSignIn();
  }

  async signIn(provider: AuthProvider): Promise<boolean> {
    const mine = ++this.attempt;
    this.browserPending = true;
    this.set({ busy: provider, error: null });
    try {
      const answer = await unwrap(commands.kvislAuthStart(provider));
      if (mine !== this.attempt) return false;
      this.browserPending = false;
      this.set({ busy: null });
      await this.stored(answer);
      return true;
    } catch (failure) {
      if (mine !== this.attempt) return false;
      this.browserPending = false;
      const code = normaliseAccountError(failure);
      this.set({ busy: null, error: code === 'cancelled' ? null : code });
      return false;
    }
  }

  // A form flow takes over from a browser sign-in that still waits for the browser.
  private async abandonBrowserSignIn(): Promise<void> {
    if (!this.browserPending || !isPc()) return;
    this.attempt++;
    this.browserPending = false;
    try {
      await commands.kvislAuthCancel();
    } catch {
      // The waiting sign-in times out by itself.
    }
  }

  private async run(busy: string, send: () => Promise<unknown>): Promise<{ ok: true; value: unknown } | { ok: false }> {
    this.set({ busy, error: null });
    try {
      const value = await send();
      this.set({ busy: null });
      return { ok: true, value };
    } catch (failure) {
      this.set({ busy: null, error: normaliseAccountError(failure) });
      return { ok: false };
    }
  }

  async emailSend(email: string): Promise<boolean> {
    return (await this.run('email', () => unwrap(commands.kvislAuthEmailSend(email)))).ok;
  }

  async emailVerify(email: string, code: string): Promise<boolean> {
    const r = await this.run('email', () => unwrap(commands.kvislAuthEmailVerify(email, code)));
    if (r.ok) await this.stored(r.value);
    return r.ok;
  }

  private async password(send: () => Promise<unknown>): Promise<{ ok: true; value: unknown } | { ok: false }> {
    await this.abandonBrowserSignIn();
    const r = await this.run('password', send);
    if (r.ok) await this.stored(r.value);
    return r;
  }

  async passwordSignIn(email: string, password: string): Promise<boolean> {
    return (await this.password(() => unwrap(commands.kvislAuthPasswordSignIn(email, password)))).ok;
  }

  async signUp(email: string, password: string): Promise<'confirm' | 'signed_in' | null> {
    await this.abandonBrowserSignIn();
    const r = await this.run('password', () => unwrap(commands.kvislAuthSignup(email, password)));
    if (!r.ok) return null;
    const answer = r.value as SignupResult;
    if (answer.confirm) return 'confirm';
    await this.stored(answer.status);
    return 'signed_in';
  }

  async signUpVerify(email: string, code: string): Promise<boolean> {
    return (await this.password(() => unwrap(commands.kvislAuthSignupVerify(email, code)))).ok;
  }

  async signUpResend(email: string): Promise<boolean> {
    return (await this.password(() => unwrap(commands.kvislAuthSignupResend(email)))).ok;
  }

  async recoverSend(email: string): Promise<boolean> {
    return (await this.password(() => unwrap(commands.kvislAuthRecoverSend(email)))).ok;
  }

  async recoverVerify(email: string, code: string): Promise<boolean> {
    return (await this.password(() => unwrap(commands.kvislAuthRecoverVerify(email, code)))).ok;
  }

  async newPassword(password: string): Promise<boolean> {
    return (await this.password(() => unwrap(commands.kvislAuthNewPassword(password)))).ok;
  }

  async cancel(): Promise<void> {
    try {
      await commands.kvislAuthCancel();
    } catch {
      // Nothing waits any more.
    }
  }

  async signOut(): Promise<boolean> {
    this.set({ busy: 'signout', error: null });
    try {
      const value = await unwrap(commands.kvislAuthSignOut());
      clearCachedFirstName();
      this.set({ busy: null, status: asStatus(value) ?? SIGNED_OUT });
      return true;
    } catch (failure) {
      this.set({ busy: null, error: normaliseAccountError(failure) });
      const status = await this.readStatus();
      if (!status.signed_in) clearCachedFirstName();
      return false;
    }
  }

  // Answers null on success, else the error code.
  async deleteAccount(): Promise<string | null> {
    this.set({ busy: 'delete', error: null });
    try {
      const value = await unwrap(commands.kvislKontoSlett());
      clearCachedFirstName();
      this.set({ busy: null, status: asStatus(value) ?? SIGNED_OUT });
      return null;
    } catch (failure) {
      const code = normaliseAccountError(failure);
      if (code === 'keychain') clearCachedFirstName();
      this.set({ busy: null, error: code });
      await this.readStatus();
      return code;
    }
  }
}

export async function appleSignInReady(): Promise<boolean> {
  try {
    return (await commands.kvislAuthAppleKlar()) === true;
  } catch {
    return false;
  }
}

export async function accountLink(): Promise<string | null> {
  try {
    const link = await commands.kvislAuthLenke();
    return typeof link === 'string' ? link : null;
  } catch {
    return null;
  }
}

export function useAccount(): AccountState & { service: AccountService } {
  const service = useMemo(() => new AccountService(), []);
  useEffect(() => {
    service.start();
    return () => service.stop();
  }, [service]);
  return { ...useObservable(service), service };
}
