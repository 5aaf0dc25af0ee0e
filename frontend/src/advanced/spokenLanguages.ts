// The spoken languages the pickers offer: the model catalogue's language list, its names and its
// search.
import { normaliseCode } from '../catalog/catalog';
import { entryFor, joinedNames, languageCatalogue, languageName, searchLanguages, sortLanguages, type LanguageEntry } from '../catalog/languages';
import { isWeakLanguage } from '../catalog/recommend';
import { spokenChoices } from './rules';

const upperFirst = (text: string, locale: string) => {
  try {
    return text.charAt(0).toLocaleUpperCase(locale) + text.slice(1);
  } catch {
    return text.charAt(0).toUpperCase() + text.slice(1);
  }
};

// The name in the interface language, as a label (first letter upper-cased).
export function spokenLanguageName(code: string, interfaceLanguage: string): string {
  return upperFirst(languageName(normaliseCode(code), interfaceLanguage), interfaceLanguage);
}

export interface SpokenMatches {
  // The languages not chosen yet that match the query, in the catalogue search's order.
  matches: LanguageEntry[];
  // With nothing chosen and no query, the system's first suggestion, listed first.
  suggested: string | null;
  // The chosen languages the query matches, for the note when nothing else does.
  already: string[];
}

export function spokenMatches(chosen: readonly string[], query: string, interfaceLanguage: string, suggestions: readonly string[], list: LanguageEntry[] = languageCatalogue()): SpokenMatches {
  const picked = chosen.map(normaliseCode);
  const codes = spokenChoices(picked, list.map((e) => e.code), suggestions.map(normaliseCode));
  const open = codes.map((code) => list.find((e) => e.code === code) ?? entryFor(code));
  const matches = searchLanguages(query, interfaceLanguage, open);
  const first = open[0]?.code;
  const suggested = picked.length === 0 && !query.trim() && first !== undefined && suggestions.map(normaliseCode).includes(first) ? first : null;
  const already = query.trim() ? searchLanguages(query, interfaceLanguage, picked.map((code) => entryFor(code))).map((e) => e.code) : [];
  return { matches, suggested, already };
}

// The languages of the selected-language list: the model's (all the catalogue's when it lists
// none), the spoken ones first in their order, the rest in catalogue order.
export function selectableLanguages(supported: readonly string[], spoken: readonly string[], list: LanguageEntry[] = languageCatalogue()): string[] {
  const pool = supported.length > 0 ? sortLanguages([...supported]) : list.map((e) => e.code);
  const order = spoken.map(normaliseCode);
  const rank = (code: string) => {
    const i = order.indexOf(code);
    return i < 0 ? order.length : i;
  };
  return pool.map((code, i) => ({ code, i })).sort((a, b) => rank(a.code) - rank(b.code) || a.i - b.i).map((x) => x.code);
}

// The chosen languages no curated model serves well, joined for the row's closing note.
export function weakLanguagesText(chosen: readonly string[], interfaceLanguage: string): string | null {
  const weak = [...new Set(chosen.map(normaliseCode))].filter((code) => isWeakLanguage(code));
  return weak.length > 0 ? joinedNames(weak, interfaceLanguage) : null;
}

export function joinedLanguageNames(codes: readonly string[], interfaceLanguage: string): string {
  return upperFirst(joinedNames([...codes], interfaceLanguage), interfaceLanguage);
}
