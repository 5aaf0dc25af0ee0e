import { beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../../testing/fakeBackend';
import { saveFirstName, setCachedFirstName, syncFirstNameAfterSignIn } from '../firstName';

vi.mock('../../theme/ipc', async () => (await import('../../testing/fakeBackend')).ipcMock);

beforeEach(() => {
  backend.reset();
  localStorage.clear();
});

describe('first-name cache', () => {
  it.each([
    ['  Kari  Nordmann ', 'Kari Nordmann'],
    // 50 characters with double spaces: collapsed, then cut at 40.
    ['Anne  Marie  Kristine  Elisabeth  Sofie  Ingrid  L', 'Anne Marie Kristine Elisabeth Sofie Ingr'],
    ['Kari\t\nOla', 'Kari Ola'],
    ['   ', null],
  ])('stores %j as %j and tells the pages', (input, stored) => {
    const heard: unknown[] = [];
    const listener = (e: Event) => heard.push((e as CustomEvent).detail);
    window.addEventListener('kvisla-fornavn', listener);
    setCachedFirstName(input);
    window.removeEventListener('kvisla-fornavn', listener);
    expect(localStorage.getItem('kvisla.fornavn')).toBe(stored);
    expect(heard).toEqual([stored ?? '']);
  });

  it('sends a saved name to the account', async () => {
    backend.on('kvisl_auth_lagre_fornavn', true);
    expect(await saveFirstName(' Kari ')).toBe(true);
    expect(backend.callsOf('kvisl_auth_lagre_fornavn')).toEqual([{ navn: 'Kari' }]);
    backend.fail('kvisl_auth_lagre_fornavn', 'network');
    expect(await saveFirstName('Kari')).toBe(false);
  });

  it.each([
    ['account has a name, cache empty', 'Ola', null, 'Ola', []],
    ['cache has a name, account none', null, 'Kari', 'Kari', [{ navn: 'Kari' }]],
    ['both have a name', 'Ola', 'Kari', 'Kari', []],
  ])('after sign-in: %s', async (_, account, cached, after, sent) => {
    if (cached) localStorage.setItem('kvisla.fornavn', cached);
    backend.on('kvisl_auth_fornavn', account).on('kvisl_auth_lagre_fornavn', true);
    await syncFirstNameAfterSignIn();
    expect(localStorage.getItem('kvisla.fornavn')).toBe(after);
    expect(backend.callsOf('kvisl_auth_lagre_fornavn')).toEqual(sent);
  });
});
