// The translation machinery. Bokmål and English are built in, each merged from the files under
// locales/<language>/ so that every feature keeps its own; the other languages hold the shared
// groups only, each loaded on demand from locales/<code>/translation.json, and fall back to
// bokmål and then English.
import i18next, { type BackendModule, type ReadCallback } from 'i18next';
import { initReactI18next } from 'react-i18next';
import { languageDirection, normalise } from './languages';
import { startSettings } from '../startSettings';

export { languages, languageMetadata, languageDirection, normalise, sortLanguages, builtInLanguages } from './languages';
export type { LanguageInfo, Direction } from './languages';

export const APP_NAME = 'Kvisla';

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

// One chunk per on-demand language.
const onDemand = import.meta.glob<{ default: Tree }>('./locales/*/translation.json');

export function onDemandLanguages(): string[] {
  return Object.keys(onDemand)
    .map((path) => path.split('/')[2])
    .sort();
}

export async function loadLanguage(code: string): Promise<Tree> {
  const load = onDemand[`./locales/${code}/translation.json`];
  if (!load) return {};
  return (await load()).default;
}

// A language without a chunk, or whose chunk fails to load, gets no texts of its own.
const chunkLoader: BackendModule = {
  type: 'backend',
  init() {},
  read(language: string, _namespace: string, callback: ReadCallback) {
    loadLanguage(language).then(
      (texts) => callback(null, texts),
      (error: unknown) => {
        console.warn('Failed to load language', language, error);
        callback(null, {});
      },
    );
  },
};

export const i18n = i18next;

function applyDocumentLanguage(code: string): void {
  if (typeof document === 'undefined') return;
  document.documentElement.dir = languageDirection(code);
  document.documentElement.lang = code;
}

i18next.on('languageChanged', applyDocumentLanguage);

void i18next
  .use(chunkLoader)
  .use(initReactI18next)
  .init({
    resources: { nb: { translation: builtIn.nb }, en: { translation: builtIn.en } },
    partialBundledLanguages: true,
    lng: 'nb',
    fallbackLng: ['nb', 'en'],
    load: 'currentOnly',
    interpolation: { escapeValue: false, defaultVariables: { app: APP_NAME } },
    returnNull: false,
    // A text that also has texts below it keeps its own under "_" ("settings.sound.microphone"
    // beside "settings.sound.microphone.description").
    returnedObjectHandler: (key, value, options) =>
      value && typeof (value as unknown as Record<string, unknown>)._ === 'string' ? (i18next.t(`${key}._`, options) as string) : key,
    initAsync: false,
    react: { useSuspense: false },
  });

// Switches to the language a tag names; a tag that names no language leaves the current one.
export async function changeLanguage(tag: string): Promise<void> {
  const code = normalise(tag);
  if (!code || code === i18next.language) return;
  await i18next.changeLanguage(code);
}

// The language the settings hold, bokmål when they hold none or cannot be read.
export async function syncLanguageFromSettings(): Promise<void> {
  let wanted: string | undefined;
  try {
    const settings = await startSettings();
    if (settings?.app_language) wanted = normalise(settings.app_language) ?? i18next.language;
  } catch (failure) {
    console.error('Failed to sync language from settings:', failure);
  }
  const code = wanted ?? 'nb';
  if (code !== i18next.language) await i18next.changeLanguage(code);
}

// Pages have the bridge; a test environment without an event stream does not sync.
if (typeof window !== 'undefined' && typeof EventSource !== 'undefined') queueMicrotask(() => void syncLanguageFromSettings());
