// Texts of the model table read by key path from the loaded languages, the current one first and
// then the fallbacks, so that ids holding dots are looked up whole.
import { i18n } from '../theme/i18n';
import type { Lookup } from './entries';

export const translatedText: Lookup = (path) => {
  const chain = i18n.languages?.length ? i18n.languages : [i18n.language, 'nb', 'en'];
  for (const code of chain) {
    let node: unknown = i18n.getResourceBundle(code, 'translation');
    for (const part of path) node = node && typeof node === 'object' ? (node as Record<string, unknown>)[part] : undefined;
    if (typeof node === 'string' && node !== '') return node;
  }
  return undefined;
};
