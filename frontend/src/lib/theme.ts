// The colour theme: stored in the browser, carried on the html element as data-theme (absent for
// "system") and data-scheme (the scheme actually shown).
import { useEffect, useState } from 'react';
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

// The scheme the page shows now, following the html element's data-scheme as it changes.
export function useShownScheme(): 'light' | 'dark' {
  const read = (): 'light' | 'dark' => (document.documentElement.dataset.scheme === 'dark' ? 'dark' : 'light');
  const [scheme, setScheme] = useState(read);
  useEffect(() => {
    const observer = new MutationObserver(() => setScheme(read()));
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ['data-scheme'] });
    setScheme(read());
    return () => observer.disconnect();
  }, []);
  return scheme;
}
