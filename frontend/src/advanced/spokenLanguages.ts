// The spoken languages the pickers offer, named in the interface language.
// The model catalogue's own language list replaces this once it is part of the pages.
export const spokenLanguageCodes: string[] = [
  'nb', 'nn', 'en', 'sv', 'da', 'fi', 'de', 'fr', 'es', 'it', 'nl', 'pl', 'pt', 'ru', 'uk', 'cs', 'tr', 'ar', 'he',
  'bg', 'ne', 'hi', 'ca', 'id', 'ja', 'ko', 'vi', 'zh', 'yue', 'el', 'hu', 'ro', 'sk', 'sl', 'hr', 'sr', 'lt', 'lv',
  'et', 'is', 'se', 'fa', 'ur', 'th', 'ms', 'ta',
];

const cache = new Map<string, Intl.DisplayNames | null>();

export function spokenLanguageName(code: string, interfaceLanguage: string): string {
  let names = cache.get(interfaceLanguage);
  if (names === undefined) {
    try {
      names = new Intl.DisplayNames([interfaceLanguage, 'nb'], { type: 'language' });
    } catch {
      names = null;
    }
    cache.set(interfaceLanguage, names);
  }
  const name = names?.of(code);
  return name ? name.charAt(0).toLocaleUpperCase(interfaceLanguage) + name.slice(1) : code;
}
