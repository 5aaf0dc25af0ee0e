// What a change of the spoken languages does to the picker state, and what the welcome screen
// says about them.
import { curatedSpeechModels, supports, type CatalogModel } from '../../catalog/catalog';
import { isWeakLanguage } from '../../catalog/recommend';
import { isChinese } from './samples';

// The chosen model stays only while it still covers every language.
export function afterLanguageChange(
  next: string[],
  modelId: string | null,
  models: CatalogModel[] = curatedSpeechModels(),
): { languages: string[]; modelId: string | null } {
  const model = modelId ? models.find((m) => m.id === modelId) : undefined;
  const keeps = model !== undefined && next.every((l) => supports(model, l));
  return { languages: next, modelId: keeps ? modelId : null };
}

export type WelcomeHint = { kind: 'pickOne' } | { kind: 'weak'; languages: string[] } | null;

export function welcomeHint(languages: string[], weak: (code: string) => boolean = (c) => isWeakLanguage(c)): WelcomeHint {
  if (languages.length === 0) return { kind: 'pickOne' };
  const weakOnes = languages.filter(weak);
  return weakOnes.length > 0 ? { kind: 'weak', languages: weakOnes } : null;
}

// The chosen languages the characters question is about.
export const chineseLanguages = (languages: string[]) => languages.filter(isChinese);

export type MenuMove = { index: number; choose?: boolean; close?: boolean };

// Keys in the open interface-language list.
export function menuKey(key: string, index: number, names: string[]): MenuMove | null {
  const last = names.length - 1;
  switch (key) {
    case 'ArrowDown':
      return { index: Math.min(last, index + 1) };
    case 'ArrowUp':
      return { index: Math.max(0, index - 1) };
    case 'Home':
      return { index: 0 };
    case 'End':
      return { index: last };
    case 'Enter':
    case ' ':
      return { index, choose: true };
    case 'Escape':
    case 'Tab':
      return { index, close: true };
  }
  if ([...key].length !== 1) return null;
  const letter = key.toLocaleLowerCase();
  for (let step = 1; step <= names.length; step++) {
    const i = (index + step) % names.length;
    if (names[i].toLocaleLowerCase().startsWith(letter)) return { index: i };
  }
  return { index };
}
