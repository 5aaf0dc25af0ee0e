// The colour theme: stored in the browser, carried on the html element as data-theme (absent for
// "system") and data-scheme (the scheme actually shown).
import { storageKeys } from '../main/storageKeys';

export type ThemeChoice = 'system' | 'light' | 'dark';

let followSystem: (() => void) | null = null;

export function isTheme(value: unknown): value is ThemeChoice {
  return value === 'system' || value === 'light' || value === 'dark';
}

export function storedTheme(): ThemeChoice {
  try {
    const value = localStorage.getItem(storageKeys.theme);
    return isTheme(value) ? value : 'system';
  } catch {
    return 'system';
  }
}

function systemScheme(): 'light' | 'dark' {
  return globalThis.matchMedia?.('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
}

export function applyTheme(theme: ThemeChoice): void {
  try {
    localStorage.setItem(storageKeys.theme, theme);
  } catch {
    // Storage may be off; the theme still applies for this page load.
  }
  const html = document.documentElement;
  followSystem?.();
  followSystem = null;
  if (theme === 'system') {
    delete html.dataset.theme;
    html.dataset.scheme = systemScheme();
    const query = globalThis.matchMedia?.('(prefers-color-scheme: dark)');
    if (query) {
      const onChange = () => {
        html.dataset.scheme = systemScheme();
      };
      query.addEventListener('change', onChange);
      followSystem = () => query.removeEventListener('change', onChange);
    }
  } else {
    html.dataset.theme = theme;
    html.dataset.scheme = theme;
  }
}
