// @vitest-environment node

import { describe, expect, it } from 'vitest';
import { parseCatalog } from '../catalog';
import {
  containsLanguage,
  entryFor,
  joinedNames,
  languageCatalogue,
  languageName,
  nativeName,
  searchLanguages,
  sortLanguages,
  suggestedLanguages,
} from '../languages';

const codes = (list: { code: string }[]) => list.map((e) => e.code);

describe('the language catalogue', () => {
  it('orders the embedded languages by how many speech models know them', () => {
    const list = codes(languageCatalogue());
    expect(list[0]).toBe('en');
    expect(list).toContain('nb');
    expect(list).toContain('fil');
    expect(list).not.toContain('tl');
    expect(new Set(list).size).toBe(list.length);
  });

  it('counts every speech model, curated or not, and breaks ties by English name', () => {
    const c = parseCatalog({
      languageDetector: 'det',
      models: [
        { id: 'det', role: 'langid', languages: ['zz'] },
        { id: 'a', role: 'asr', languages: ['sv', 'de', 'fr'] },
        { id: 'b', role: 'asr', curated: false, languages: ['fr', 'FR-ca'] },
        { id: 'c', role: 'vad', languages: ['ja', 'ja'] },
      ],
    });
    expect(codes(languageCatalogue(c))).toEqual(['fr', 'de', 'sv']);
  });

  it('names languages in a locale with English and the code as fallbacks', () => {
    expect(languageName('de', 'nb')).toBe('tysk');
    expect(languageName('nb', 'en')).toBe('Norwegian Bokmål');
    expect(languageName('de', 'xx-invalid-@@')).toBe('German');
    expect(languageName('qqq', 'en')).toBe('qqq');
    expect(nativeName('nb')).toBe('Norsk bokmål');
    expect(nativeName('ru')).toBe('Русский');
    expect(nativeName('ja')).toBe('日本語');
    expect(joinedNames(['en', 'de', 'fr'], 'en')).toBe('English, German, and French');
    expect(joinedNames(['en', 'de'], 'nb')).toBe('engelsk og tysk');
  });

  it('sorts a chosen list by catalogue position and finds members by normalised code', () => {
    expect(sortLanguages(['nb', 'qq', 'en', 'no', 'TL'])).toEqual(['en', ...sortLanguages(['nb', 'fil']), 'qq']);
    expect(containsLanguage(['en', 'no'], 'nb-NO')).toBe(true);
    expect(containsLanguage(['en'], 'fil')).toBe(false);
    expect(entryFor('no')).toEqual({ code: 'nb', native: 'Norsk bokmål' });
    expect(entryFor('qq').code).toBe('qq');
  });
});

describe('language search', () => {
  it('finds bokmål by its alias at rank 0 and the whole list for an empty query', () => {
    expect(codes(searchLanguages('bok', 'en'))[0]).toBe('nb');
    expect(codes(searchLanguages('  ', 'en'))).toEqual(codes(languageCatalogue()));
    expect(codes(searchLanguages('Farsi', 'en'))).toEqual(['fa']);
  });

  it('lists names that start with the query before names that contain it', () => {
    const list = [
      { code: 'ja', native: '日本語' },
      { code: 'es', native: 'Español' },
      { code: 'pt', native: 'Português' },
    ];
    expect(codes(searchLanguages('ese', 'en', list))).toEqual(['ja', 'pt']);
    expect(codes(searchLanguages('es', 'en', list))).toEqual(['es', 'ja', 'pt']);
  });

  it('searches names in the interface language', () => {
    expect(codes(searchLanguages('tysk', 'nb'))).toEqual(['de']);
  });
});

describe('system-language suggestions', () => {
  it.each([
    [['de-DE', 'en'], 'nb', ['de-DE', 'en']],
    [[], 'nb_NO', ['nb', 'en']],
    [[], 'en-GB', ['en']],
    [[], 'xx-YY', ['en']],
  ])('with system languages %j and web view %s are %j', (languages, tag, expected) =>
    expect(suggestedLanguages({ languages, chinese_script: null }, tag)).toEqual(expected),
  );
});
