// @vitest-environment node

import { describe, expect, it } from 'vitest';
import { languageCatalogue } from '../../catalog/languages';
import { selectableLanguages, spokenLanguageName, spokenMatches, weakLanguagesText } from '../spokenLanguages';

const codes = (list: { code: string }[]) => list.map((e) => e.code);
const catalogue = codes(languageCatalogue());

describe('the spoken-languages row over the language catalogue', () => {
  it('with nothing chosen lists the first system suggestion first, then the catalogue in its order', () => {
    const { matches, suggested } = spokenMatches([], '', 'nb', ['sv-SE', 'nb']);
    expect(suggested).toBe('sv');
    expect(codes(matches)).toEqual(['sv', ...catalogue.filter((c) => c !== 'sv')]);
    // A suggestion outside the catalogue is passed over for the next.
    expect(spokenMatches([], '', 'nb', ['xx', 'nb']).suggested).toBe('nb');
    // Once a language is chosen nothing is highlighted and the chosen one is not offered.
    const after = spokenMatches(['nb'], '', 'nb', ['sv']);
    expect(after.suggested).toBeNull();
    expect(codes(after.matches)).not.toContain('nb');
  });

  it.each([
    ['norwegian', 'nb'], // an alias
    ['tysk', 'de'], // the name in the interface language
    ['deutsch', 'de'], // the native name
    ['swed', 'sv'], // the English name
  ])('the query %s finds %s', (query, code) => {
    expect(codes(spokenMatches(['en'], query, 'nb', []).matches)[0]).toBe(code);
  });

  it('a query that matches only chosen languages names them', () => {
    const result = spokenMatches(['nb', 'en'], 'engel', 'nb', []);
    expect(result.matches).toEqual([]);
    expect(result.already).toEqual(['en']);
    expect(spokenMatches(['nb'], 'qqq', 'nb', []).already).toEqual([]);
  });

  it('names languages in the interface language with a capital first letter', () => {
    expect(spokenLanguageName('de', 'nb')).toBe('Tysk');
    expect(spokenLanguageName('de', 'en')).toBe('German');
    expect(spokenLanguageName('no', 'en')).toBe(spokenLanguageName('nb', 'en'));
  });

  it('orders the selected-language list by the spoken languages, then by the catalogue', () => {
    expect(selectableLanguages(['en', 'de', 'nb', 'fr'], ['nb', 'fr'])).toEqual(['nb', 'fr', 'en', 'de']);
    // A model that lists nothing offers the whole catalogue.
    expect(selectableLanguages([], ['nb'])).toEqual(['nb', ...catalogue.filter((c) => c !== 'nb')]);
  });

  it('names the weakly served chosen languages as one list', () => {
    // English has a curated model with a low error; Korean's best curated error is above the limit.
    expect(weakLanguagesText(['en'], 'en')).toBeNull();
    expect(weakLanguagesText(['en', 'ko', 'ar'], 'en')).toBe('Korean and Arabic');
  });
});
