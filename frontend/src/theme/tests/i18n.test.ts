import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';

const invoke = vi.fn();
vi.mock('../ipc', () => ({ invoke: (...args: unknown[]) => invoke(...args) }));

const { i18n, builtIn, changeLanguage, normalise, languages, languageDirection, syncLanguageFromSettings } = await import('../i18n');
const { forgetStartSettings } = await import('../startSettings');

type Tree = { [key: string]: string | Tree };
const localesDir = join(import.meta.dirname, '../i18n/locales');
const sharedGroups = ['tray', 'sidebar', 'onboarding', 'modelTable', 'languagePicker', 'modelSelector', 'settings', 'footer', 'whatsNew', 'common', 'errors', 'appLanguage', 'theme', 'overlay', 'secureInput'];

function flatten(tree: Tree, prefix = ''): Map<string, string> {
  const out = new Map<string, string>();
  for (const [key, value] of Object.entries(tree)) {
    const path = prefix ? `${prefix}.${key}` : key;
    if (typeof value === 'string') out.set(path, value);
    else for (const [k, v] of flatten(value, path)) out.set(k, v);
  }
  return out;
}

const onDemand = readdirSync(localesDir).filter((code) => code !== 'nb' && code !== 'en');
const onDemandTexts = (code: string) => flatten(JSON.parse(readFileSync(join(localesDir, code, 'translation.json'), 'utf8')) as Tree);
const nb = flatten(builtIn.nb);
const en = flatten(builtIn.en);
const enShared = [...en.keys()].filter((key) => sharedGroups.includes(key.split('.')[0]));
const plural = /_(zero|one|two|few|many|other)$/;

afterEach(async () => {
  await i18n.changeLanguage('nb');
  invoke.mockReset();
});

describe('the translation table', () => {
  it('has every on-demand language in the list, and nb and en built in', () => {
    expect(languages.map((l) => l.code).filter((c) => c !== 'nb' && c !== 'en').sort()).toEqual([...onDemand].sort());
    expect(languages[0]).toMatchObject({ code: 'nb', nativeName: 'Norsk bokmål', priority: 0 });
  });

  it('holds the same keys in nb and en', () => {
    expect({ onlyInNb: [...nb.keys()].filter((k) => !en.has(k)), onlyInEn: [...en.keys()].filter((k) => !nb.has(k)) }).toEqual({
      onlyInNb: [],
      onlyInEn: [],
    });
  });

  it('holds the shared keys of en in each on-demand language, and nothing of the product groups', () => {
    const gaps: Record<string, string[]> = {};
    for (const code of onDemand) {
      const texts = onDemandTexts(code);
      const missing = enShared.filter((key) => !texts.has(key));
      const foreign = [...texts.keys()].filter((key) => !sharedGroups.includes(key.split('.')[0]));
      if (missing.length || foreign.length) gaps[code] = [...missing.map((k) => 'missing ' + k), ...foreign.map((k) => 'product key ' + k)];
    }
    expect(gaps).toEqual({});
  });

  it("keeps each text's placeholders and tags, and has every plural form the language needs", () => {
    const marks = (text: string) =>
      [...text.matchAll(/\{\{\s*(\w+)\s*\}\}|<\/?(\w+)\s*\/?>/g)]
        .map((m) => m[0].replace(/\s/g, ''))
        .filter((m) => m !== '{{count}}')
        .sort();
    const faults: string[] = [];
    const check = (code: string, texts: Map<string, string>, keys: string[]) => {
      const forms = new Intl.PluralRules(code).resolvedOptions().pluralCategories;
      for (const key of keys) {
        const text = texts.get(key);
        if (text === undefined) continue;
        const base = key.replace(plural, '');
        const reference = en.get(key) ?? en.get(base + '_other')!;
        // A language with a word for one or two may spell the number out.
        if (!plural.test(key) && marks(text).join() !== marks(reference).join()) faults.push(`${code} ${key}: ${text}`);
        if (key.endsWith('_other')) for (const form of forms) if (!texts.has(`${base}_${form}`)) faults.push(`${code} ${base}_${form} missing`);
      }
    };
    check('nb', nb, [...nb.keys()]);
    for (const code of onDemand) check(code, onDemandTexts(code), enShared);
    expect(faults).toEqual([]);
  });
});

describe('language tags', () => {
  it.each([
    ['nn_NO', 'nb'],
    ['no', 'nb'],
    ['nb-NO', 'nb'],
    ['zh-Hant-HK', 'zh-TW'],
    ['zh_HK', 'zh-TW'],
    ['zh-TW', 'zh-TW'],
    ['zh-Hans-TW', 'zh'],
    ['zh-CN', 'zh'],
    ['yue', 'zh-TW'],
    ['yue-Hans', 'zh'],
    ['pt_BR', 'pt'],
    ['EN-us', 'en'],
    ['xx', undefined],
    ['', undefined],
  ])('%s selects %s', (tag, code) => {
    expect(normalise(tag)).toBe(code);
  });

  it('an unlisted code changes nothing', async () => {
    await changeLanguage('de');
    await changeLanguage('xx');
    expect(i18n.language).toBe('de');
  });

  it.each([
    ['ar', 'rtl'],
    ['he', 'rtl'],
    ['de', 'ltr'],
    ['nb', 'ltr'],
  ])('switching to %s sets the document to %s', async (code, dir) => {
    await changeLanguage('ar');
    await changeLanguage(code);
    expect(document.documentElement.dir).toBe(dir);
    expect(document.documentElement.lang).toBe(code);
    expect(languageDirection(code)).toBe(dir);
  });
});

describe('texts', () => {
  it.each([
    ['nb', 1, 'Mia kan blokkere 1 snarvei'],
    ['nb', 3, 'Mia kan blokkere 3 snarveier'],
    ['nb', 0, 'Mia kan blokkere 0 snarveier'],
    ['en', 1, 'Mia may be blocking 1 shortcut'],
    ['en', 2, 'Mia may be blocking 2 shortcuts'],
    ['ru', 3, 'Mia может блокировать 3 сочетания клавиш'],
    ['ru', 5, 'Mia может блокировать 5 сочетаний клавиш'],
  ])('in %s a count of %i reads its own form', async (code, count, text) => {
    await changeLanguage(code);
    expect(i18n.t('secureInput.blockedWithCulprit', { name: 'Mia', count })).toBe(text);
  });

  it.each([
    ['de', 'de', 'Schließen'],
    ['zh_HK', 'zh-TW', '關閉'],
    ['ar-EG', 'ar', 'إغلاق'],
  ])('%s shows its own shared texts and bokmål for product texts', async (tag, code, close) => {
    await changeLanguage(tag);
    expect(i18n.language).toBe(code);
    expect(i18n.t('common.close')).toBe(close);
    expect(i18n.t('kvisl_common.nav.hjem')).toBe('Hjem');
  });

  it('fills in the product name without being asked, and shows a missing key as itself', () => {
    expect(i18n.t('whatsNew.title')).toBe('Nytt i Kvisla');
    expect(i18n.t('kvisl_common.ready.errorText')).toContain('Start Kvisla på nytt');
    expect(i18n.t('kvisl_common.no.such.key')).toBe('kvisl_common.no.such.key');
  });
});

describe('language from the settings at start', () => {
  it.each([
    { name: 'a set language', answer: () => Promise.resolve({ app_language: 'sv-SE' }), from: 'nb', expected: 'sv' },
    { name: 'no language', answer: () => Promise.resolve({ app_language: null }), from: 'de', expected: 'nb' },
    { name: 'a language that names nothing', answer: () => Promise.resolve({ app_language: 'xx' }), from: 'de', expected: 'de' },
    { name: 'a failed read', answer: () => Promise.reject('settings store is locked'), from: 'de', expected: 'nb' },
  ])('$name', async ({ answer, from, expected }) => {
    await changeLanguage(from);
    // Each case is a page load of its own.
    forgetStartSettings();
    invoke.mockImplementation(answer);
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    await syncLanguageFromSettings();
    expect(i18n.language).toBe(expected);
    expect(invoke).toHaveBeenCalledWith('get_app_settings', {});
    logged.mockRestore();
  });
});
