// @vitest-environment node

import { describe, expect, it } from 'vitest';
import {
  displayName,
  findConflict,
  matchesSearch,
  normalise,
  normaliseSnippet,
  orderWords,
  quotedSpoken,
  sameText,
  toCompany,
  toSuggestions,
  withRecent,
  type Entry,
  type Kind,
} from '../wordlist';

const entry = (id: string, kind: Kind, written: string, spoken: string[] = [], added = 0): Entry => ({
  id,
  kind,
  written,
  spoken,
  fromCorrection: false,
  added,
});

describe('the text rules', () => {
  it.each([
    [' Vestland  fylke ', 'Vestland fylke'],
    ['\tÅ\n\nø ', 'Å ø'],
    ['   ', ''],
    ['x'.repeat(70), 'x'.repeat(60)],
    ['😀'.repeat(61), '😀'.repeat(60)],
  ])('%j is entered as %j', (typed, stored) => {
    expect(normalise(typed)).toBe(stored);
  });

  it('keeps a snippet text on its lines, trimmed and cut at 2,000', () => {
    expect(normaliseSnippet('  Hei\n\n  deg  \n')).toBe('Hei\n\n  deg');
    expect(normaliseSnippet(' ' + 'a'.repeat(2_500))).toBe('a'.repeat(2_000));
  });

  it('compares in Norwegian lower case and shows names as the pages do', () => {
    expect(sameText('vestland FYLKE', 'Vestland fylke')).toBe(true);
    expect(sameText('ÆØÅ', 'æøå')).toBe(true);
    expect(sameText('a', 'b')).toBe(false);
    expect(quotedSpoken(['open ai', 'oppen ai'])).toBe('«open ai», «oppen ai»');
    expect(displayName(entry('1', 'tekstbit', 'Med vennlig hilsen', ['min hilsen']))).toBe('min hilsen');
    expect(displayName(entry('2', 'erstatt', 'OpenAI', ['open ai']))).toBe('OpenAI');
  });
});

describe('the conflict rule', () => {
  const list = [
    entry('w', 'ord', 'Brekkvoll'),
    entry('r', 'erstatt', 'OpenAI', ['open ai']),
    entry('s', 'tekstbit', 'Med vennlig hilsen', ['min hilsen']),
  ];
  it.each([
    ['a replacement writing a word of another kind', 'erstatt', 'brekkvoll', 'brekk voll', 'w'],
    ['a replacement whose spoken form another holds', 'erstatt', 'Open AI', 'OPEN AI', 'r'],
    ['a snippet with a free name', 'tekstbit', 'Hilsen', 'hilsen', null],
    ['a snippet whose name another snippet has', 'tekstbit', 'Annen tekst', 'Min hilsen', 's'],
    ['a word like a replacement written form', 'ord', 'openai', null, 'r'],
    ['a spoken form of another kind is no conflict', 'erstatt', 'Hilsen', 'min hilsen', null],
  ] as const)('%s', (_, kind, written, spoken, conflict) => {
    expect(findConflict(list, kind, written, spoken)?.id ?? null).toBe(conflict);
  });
});

describe('the words', () => {
  const words = [entry('a', 'ord', 'Alta', [], 10), entry('b', 'ord', 'Bodø', [], 30), entry('c', 'ord', 'Ørsta', ['ørstad'], 20)];

  it('shows this visit’s recent words first, then the newest added', () => {
    expect(orderWords(words, []).map((w) => w.id)).toEqual(['b', 'c', 'a']);
    const recent = withRecent(withRecent([], 'alta'), 'ØRSTA');
    expect(recent).toEqual(['ØRSTA', 'alta']);
    expect(orderWords(words, recent).map((w) => w.id)).toEqual(['c', 'a', 'b']);
    expect(withRecent(recent, 'Alta')).toEqual(['Alta', 'ØRSTA']);
  });

  it('searches the written and the spoken forms', () => {
    expect(words.filter((w) => matchesSearch(w, '  ØRST')).map((w) => w.id)).toEqual(['c']);
    expect(words.filter((w) => matchesSearch(w, 'stad')).map((w) => w.id)).toEqual(['c']);
    expect(words.filter((w) => matchesSearch(w, ' ')).length).toBe(3);
  });
});

describe('the answers', () => {
  it('keeps suggestions with a word that are not weak', () => {
    expect(
      toSuggestions([
        { word: 'Brekkvoll', times: 2, kind: 'erstatt', spoken: ['brekk voll'], strong: true },
        { word: 'AS', kind: 'ord', spoken: [] },
        { word: 'svak', times: 3, strong: false },
        { times: 4 },
        { word: 'Nordvik', kind: 'rart' },
      ]),
    ).toEqual([
      { word: 'Brekkvoll', times: 2, kind: 'erstatt', spoken: ['brekk voll'] },
      { word: 'AS', times: 1, kind: 'ord', spoken: [] },
      { word: 'Nordvik', times: 1, kind: 'ord', spoken: [] },
    ]);
  });

  it.each([
    ['no answer', null, null],
    ['no firma', { entries: [{ id: 'x', kind: 'ord', written: 'Fjord', spoken: [] }] }, null],
    ['a blank firma', { firma: '  ', entries: [{ id: 'x', kind: 'ord', written: 'Fjord', spoken: [] }] }, null],
    ['no entries', { firma: 'Fjord AS', entries: [] }, null],
    [
      'a company list',
      { firma: 'Fjord AS', entries: [{ id: 'x', kind: 'ord', written: 'Fjord', spoken: [], source: 'rettet' }] },
      { firma: 'Fjord AS', rows: [{ id: 'x', kind: 'ord', written: 'Fjord', spoken: [], fromCorrection: false, added: 0 }] },
    ],
  ])('the company answer with %s', (_, answer, company) => {
    expect(toCompany(answer)).toEqual(company);
  });
});
