// The translation machinery. Each feature keeps its texts in its own files under
// locales/<language>/, merged here into one resource per language.
import i18next from 'i18next';
import { initReactI18next } from 'react-i18next';

type Tree = { [key: string]: string | Tree };

function deepMerge(into: Tree, from: Tree): Tree {
  for (const [key, value] of Object.entries(from)) {
    const existing = into[key];
    if (typeof value === 'object' && typeof existing === 'object') deepMerge(existing, value);
    else into[key] = typeof value === 'object' ? deepMerge({}, value) : value;
  }
  return into;
}

function collect(files: Record<string, unknown>): Tree {
  const merged: Tree = {};
  for (const file of Object.keys(files).sort()) deepMerge(merged, (files[file] as { default: Tree }).default);
  return merged;
}

export const builtIn = {
  nb: collect(import.meta.glob('./locales/nb/*.json', { eager: true })),
  en: collect(import.meta.glob('./locales/en/*.json', { eager: true })),
};

export const i18n = i18next;

void i18next.use(initReactI18next).init({
  resources: { nb: { translation: builtIn.nb }, en: { translation: builtIn.en } },
  lng: 'nb',
  fallbackLng: 'nb',
  interpolation: { escapeValue: false },
  returnNull: false,
});
