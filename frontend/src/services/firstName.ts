// The user's first name, cached in local storage so that greetings show before the account
// answers, and kept in step with the account after each sign-in.
import { commands } from '../theme/bindings/commands.gen';

export const FIRST_NAME_KEY = 'kvisla.fornavn';
export const FIRST_NAME_EVENT = 'kvisla-fornavn';
const MAX_CHARS = 40;

export function cachedFirstName(): string | null {
  try {
    return localStorage.getItem(FIRST_NAME_KEY);
  } catch {
    return null;
  }
}

export function tidyFirstName(name: string): string {
  // Cut by code points so that a name never ends in half a surrogate pair.
  return Array.from(name.trim().replace(/\s+/g, ' ')).slice(0, MAX_CHARS).join('').trimEnd();
}

export function setCachedFirstName(name: string | null): string {
  const tidy = tidyFirstName(name ?? '');
  try {
    if (tidy) localStorage.setItem(FIRST_NAME_KEY, tidy);
    else localStorage.removeItem(FIRST_NAME_KEY);
  } catch {
    // Storage can be unavailable; the name then lives only for this event.
  }
  window.dispatchEvent(new CustomEvent(FIRST_NAME_EVENT, { detail: tidy }));
  return tidy;
}

export function clearCachedFirstName(): void {
  setCachedFirstName('');
}

// Saving from the pages keeps the name locally and with the account.
export async function saveFirstName(name: string): Promise<boolean> {
  const tidy = setCachedFirstName(name);
  try {
    return (await commands.kvislAuthLagreFornavn(tidy)) === true;
  } catch {
    return false;
  }
}

// After a sign-in the account and the cache fill each other's gap; neither overwrites a name.
export async function syncFirstNameAfterSignIn(): Promise<void> {
  let fromAccount: string | null = null;
  try {
    const answer = await commands.kvislAuthFornavn();
    fromAccount = typeof answer === 'string' && answer.trim() ? answer : null;
  } catch {
    return;
  }
  const cached = cachedFirstName();
  if (fromAccount && !cached) setCachedFirstName(fromAccount);
  else if (cached && !fromAccount) {
    try {
      await commands.kvislAuthLagreFornavn(cached);
    } catch {
      // The account keeps no name until the next sign-in; the cache still has it.
    }
  }
}
