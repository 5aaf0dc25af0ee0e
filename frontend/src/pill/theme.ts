// The pill page follows the same theme and language as the main window: the stored theme first,
// then the settings' own once they answer.
import { changeLanguage } from '../theme/i18n';
import type { AppSettings } from '../theme/bindings/types.gen';

export const THEME_KEY = 'vimse.theme';
type PillTheme = 'system' | 'light' | 'dark';

function asTheme(v: unknown): PillTheme {
  return v === 'light' || v === 'dark' ? v : 'system';
}

let followingSystem: MediaQueryList | null = null;
const onSystemChange = () => setScheme(followingSystem?.matches ? 'dark' : 'light');

function setScheme(scheme: 'light' | 'dark'): void {
  document.documentElement.dataset.scheme = scheme;
}

export function applyTheme(value: unknown): void {
  const theme = asTheme(value);
  try {
    localStorage.setItem(THEME_KEY, theme);
  } catch {
    // storage may be unavailable; the theme still applies
  }
  const html = document.documentElement;
  followingSystem?.removeEventListener('change', onSystemChange);
  followingSystem = null;
  if (theme === 'system') {
    delete html.dataset.theme;
    const query = globalThis.matchMedia?.('(prefers-color-scheme: dark)');
    if (query) {
      followingSystem = query;
      query.addEventListener('change', onSystemChange);
    }
    setScheme(query?.matches ? 'dark' : 'light');
  } else {
    html.dataset.theme = theme;
    setScheme(theme);
  }
}

export function applyStoredTheme(): void {
  let stored: string | null = null;
  try {
    stored = localStorage.getItem(THEME_KEY);
  } catch {
    stored = null;
  }
  applyTheme(stored);
}

export function isDark(): boolean {
  return document.documentElement.dataset.scheme === 'dark';
}

// The pill follows the settings' language; the document's language and direction follow the
// translation library.
export function syncLanguage(settings: AppSettings | null | undefined): void {
  const tag = settings?.app_language;
  if (typeof tag === 'string' && tag.trim() !== '') void changeLanguage(tag.trim());
}
