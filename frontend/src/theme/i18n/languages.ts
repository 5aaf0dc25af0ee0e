// The interface languages, in the order the language pickers show them.

export type Direction = 'ltr' | 'rtl';

export interface LanguageInfo {
  code: string;
  name: string;
  nativeName: string;
  priority: number;
  direction: Direction;
}

const table: [string, string, string, Direction?][] = [
  ['nb', 'Norwegian Bokmål', 'Norsk bokmål'],
  ['en', 'English', 'English'],
  ['zh', 'Simplified Chinese', '简体中文'],
  ['zh-TW', 'Traditional Chinese', '繁體中文'],
  ['es', 'Spanish', 'Español'],
  ['fr', 'French', 'Français'],
  ['de', 'German', 'Deutsch'],
  ['ja', 'Japanese', '日本語'],
  ['ko', 'Korean', '한국어'],
  ['vi', 'Vietnamese', 'Tiếng Việt'],
  ['pl', 'Polish', 'Polski'],
  ['it', 'Italian', 'Italiano'],
  ['ru', 'Russian', 'Русский'],
  ['uk', 'Ukrainian', 'Українська'],
  ['pt', 'Portuguese', 'Português'],
  ['cs', 'Czech', 'Čeština'],
  ['tr', 'Turkish', 'Türkçe'],
  ['ar', 'Arabic', 'العربية', 'rtl'],
  ['he', 'Hebrew', 'עברית', 'rtl'],
  ['sv', 'Swedish', 'Svenska'],
  ['bg', 'Bulgarian', 'Български'],
  ['nl', 'Dutch', 'Nederlands'],
  ['ne', 'Nepali', 'नेपाली'],
  ['hi', 'Hindi', 'हिन्दी'],
  ['da', 'Danish', 'Dansk'],
  ['ca', 'Catalan', 'Català'],
  ['id', 'Indonesian', 'Bahasa Indonesia'],
];

export const languageMetadata: Record<string, LanguageInfo> = Object.fromEntries(
  table.map(([code, name, nativeName, direction], priority) => [
    code,
    { code, name, nativeName, priority, direction: direction ?? 'ltr' },
  ]),
);

// Codes with metadata by priority; any other code after them by English name (its name being
// the code itself), logged so that the gap is noticed.
export function sortLanguages(codes: string[]): LanguageInfo[] {
  const known: LanguageInfo[] = [];
  const unknown: LanguageInfo[] = [];
  for (const code of codes) {
    const info = languageMetadata[code];
    if (info) known.push(info);
    else {
      console.warn('Missing metadata for locale', code);
      unknown.push({ code, name: code, nativeName: code, priority: Number.MAX_SAFE_INTEGER, direction: 'ltr' });
    }
  }
  known.sort((a, b) => a.priority - b.priority);
  unknown.sort((a, b) => a.name.localeCompare(b.name));
  return [...known, ...unknown];
}

export const languages: LanguageInfo[] = sortLanguages(table.map(([code]) => code));

// The languages built into the shared chunk; the others load on demand.
export const builtInLanguages = ['nb', 'en'] as const;

export function languageDirection(code: string): Direction {
  const base = code.split('-')[0];
  return languageMetadata[base]?.direction ?? 'ltr';
}

const byLowerCode = new Map(table.map(([code]) => [code.toLowerCase(), code]));

// A language tag from the settings or the system, as one of the list's codes, or undefined.
export function normalise(tag: string | null | undefined): string | undefined {
  if (!tag) return undefined;
  const lower = tag.toLowerCase().replace(/_/g, '-');
  const whole = byLowerCode.get(lower);
  if (whole) return whole;
  const parts = lower.split('-');
  const base = parts[0];
  const rest = parts.slice(1);
  let mapped = base;
  if (base === 'no' || base === 'nb' || base === 'nn') mapped = 'nb';
  else if (base === 'zh') {
    const traditional = rest.includes('hant') || (!rest.includes('hans') && rest.some((p) => p === 'tw' || p === 'hk' || p === 'mo'));
    mapped = traditional ? 'zh-tw' : 'zh';
  } else if (base === 'yue') mapped = rest.includes('hans') ? 'zh' : 'zh-tw';
  return byLowerCode.get(mapped);
}
