// The spoken languages the catalogue knows: their order, names in any interface language, and
// search.
import { systemLanguages } from '../main/systemLanguages';
import { catalog as embedded, normaliseCode, type Catalog } from './catalog';

export interface LanguageEntry {
  code: string;
  native: string;
}

const collator = new Intl.Collator();

const ALIASES: Record<string, string[]> = {
  zh: ['chinese', 'mandarin', 'putonghua', 'guoyu', '普通话', '國語', '汉语', '華語', '中文'],
  yue: ['cantonese', '广东话', '廣東話', '粤语', '粵語'],
  fa: ['farsi'],
  fil: ['tagalog', 'pilipino'],
  nb: ['norwegian', 'bokmål', 'bokmal'],
  ms: ['malaysian', 'melayu'],
  id: ['indonesian', 'bahasa'],
  he: ['ivrit'],
  hi: ['hindustani'],
  ja: ['nihongo'],
  ko: ['hangul', 'hangugeo'],
};

const namesCache = new Map<string, Intl.DisplayNames | null>();

function displayNames(locale: string): Intl.DisplayNames | null {
  const key = locale.toLowerCase().startsWith('nb') ? 'no' : locale;
  if (!namesCache.has(key)) {
    let names: Intl.DisplayNames | null = null;
    try {
      names = new Intl.DisplayNames([key, 'en'], { type: 'language', fallback: 'none' });
    } catch {
      names = null;
    }
    namesCache.set(key, names);
  }
  return namesCache.get(key)!;
}

// The language's name in the locale, else in English, else the code itself.
export function languageName(code: string, locale: string): string {
  for (const loc of [locale, 'en']) {
    try {
      const name = displayNames(loc)?.of(code);
      if (name) return name;
    } catch {
      // an unusable code or locale: try the next, then the code
    }
  }
  return code;
}

const CAPITALISED_SCRIPTS = /^[\p{Script=Latin}\p{Script=Cyrillic}\p{Script=Greek}\p{Script=Armenian}]/u;

export function nativeName(code: string): string {
  const name = languageName(code, code);
  if (!CAPITALISED_SCRIPTS.test(name)) return name;
  const first = String.fromCodePoint(name.codePointAt(0)!);
  let upper = first.toUpperCase();
  try {
    upper = first.toLocaleUpperCase(code);
  } catch {
    // not a locale the engine knows: the plain upper case
  }
  return upper + name.slice(first.length);
}

export function joinedNames(codes: string[], locale: string): string {
  const names = codes.map((c) => languageName(c, locale));
  try {
    return new Intl.ListFormat(locale.toLowerCase().startsWith('nb') ? 'no' : locale, { type: 'conjunction' }).format(names);
  } catch {
    return new Intl.ListFormat('en', { type: 'conjunction' }).format(names);
  }
}

const englishName = (code: string) => languageName(code, 'en');

function buildCatalogue(c: Catalog): LanguageEntry[] {
  const counts = new Map<string, number>();
  for (const model of c.models) {
    if (model.role !== 'asr') continue;
    for (const code of new Set(model.languages.map(normaliseCode))) if (code) counts.set(code, (counts.get(code) ?? 0) + 1);
  }
  return [...counts.entries()]
    .sort((a, b) => b[1] - a[1] || collator.compare(englishName(a[0]), englishName(b[0])))
    .map(([code]) => ({ code, native: nativeName(code) }));
}

const built = new Map<Catalog, LanguageEntry[]>();

export function languageCatalogue(c: Catalog = embedded): LanguageEntry[] {
  if (!built.has(c)) built.set(c, buildCatalogue(c));
  return built.get(c)!;
}

export function entryFor(code: string, c: Catalog = embedded): LanguageEntry {
  const norm = normaliseCode(code);
  return languageCatalogue(c).find((e) => e.code === norm) ?? { code: norm, native: nativeName(norm) };
}

// A chosen list in catalogue order, codes outside it last.
export function sortLanguages(codes: string[], c: Catalog = embedded): string[] {
  const list = languageCatalogue(c);
  const position = (code: string) => {
    const i = list.findIndex((e) => e.code === code);
    return i < 0 ? Infinity : i;
  };
  return [...new Set(codes.map(normaliseCode).filter(Boolean))].sort(
    (a, b) => position(a) - position(b) || collator.compare(englishName(a), englishName(b)),
  );
}

export function containsLanguage(list: string[], code: string): boolean {
  const norm = normaliseCode(code);
  return list.some((c) => normaliseCode(c) === norm);
}

// Starts first (in list order), then contains.
export function searchLanguages(query: string, interfaceLocale: string, list: LanguageEntry[] = languageCatalogue()): LanguageEntry[] {
  const q = query.trim().toLowerCase();
  if (!q) return list;
  const starts: LanguageEntry[] = [];
  const contains: LanguageEntry[] = [];
  for (const entry of list) {
    const texts = [entry.native, languageName(entry.code, interfaceLocale), englishName(entry.code), entry.code, ...(ALIASES[entry.code] ?? [])].map((t) =>
      t.toLowerCase(),
    );
    if (texts.some((t) => t.startsWith(q))) starts.push(entry);
    else if (texts.some((t) => t.includes(q))) contains.push(entry);
  }
  return [...starts, ...contains];
}

// The system's languages, else the web view's own and English.
export function suggestedLanguages(record = systemLanguages(), tag: string = globalThis.navigator?.language || 'en-US', c: Catalog = embedded): string[] {
  if (record.languages.length > 0) return record.languages;
  const code = normaliseCode(tag.split('_')[0]);
  return code !== 'en' && languageCatalogue(c).some((e) => e.code === code) ? [code, 'en'] : ['en'];
}
