// @vitest-environment node

import { describe, expect, it } from 'vitest';
import { cardFor, editorDate, keepTalkingText, neighbourOf, rowDate, sortCards, type NotatKort } from '../notes';

const note = (tekst: string) => ({ id: 'a', tekst, opprettet: 1, endret: 2 });

describe('a note card', () => {
  it.each([
    ['', '', ''],
    ['  Handleliste  \n  melk\n\n  brød   og\tsmør  ', 'Handleliste', 'melk brød og smør'],
    ['\n\n  Tittel først etter tomme linjer\r\nresten', 'Tittel først etter tomme linjer', 'resten'],
    ['bare én linje', 'bare én linje', ''],
  ])('%j has the title %j and the excerpt %j', (tekst, tittel, utdrag) => {
    expect(cardFor(note(tekst))).toEqual({ id: 'a', tittel, utdrag, opprettet: 1, endret: 2 });
  });

  it('cuts the title at 120 and the excerpt at 160 code points, never inside one', () => {
    const title = '😀'.repeat(130);
    const rest = 'ø'.repeat(100) + ' ' + '𝄞'.repeat(100);
    const card = cardFor(note(title + '\n' + rest));
    expect(Array.from(card.tittel)).toHaveLength(120);
    expect(card.tittel).toBe('😀'.repeat(120));
    expect(Array.from(card.utdrag)).toHaveLength(160);
    expect(card.utdrag).toBe('ø'.repeat(100) + ' ' + '𝄞'.repeat(59));
  });
});

describe('the list order', () => {
  it('puts the newest first and equal times by id', () => {
    const card = (id: string, opprettet: number): NotatKort => ({ id, tittel: '', utdrag: '', opprettet, endret: 0 });
    expect(sortCards([card('b', 5), card('c', 9), card('a', 5), card('d', 1)]).map((c) => c.id)).toEqual(['c', 'a', 'b', 'd']);
  });

  it('opens the next row after a delete, else the one before', () => {
    const cards = ['x', 'y', 'z'].map((id) => ({ id, tittel: '', utdrag: '', opprettet: 0, endret: 0 }));
    expect([neighbourOf(cards, 'x'), neighbourOf(cards, 'y'), neighbourOf(cards, 'z'), neighbourOf(cards.slice(0, 1), 'x')]).toEqual([
      'y',
      'z',
      'y',
      null,
    ]);
  });
});

describe('keep talking', () => {
  it.each([
    ['', ''],
    ['abc', 'abc\n\n'],
    ['a\n', 'a\n\n'],
    ['a\n\n', 'a\n\n'],
  ])('leaves %j as %j', (text, after) => {
    expect(keepTalkingText(text)).toBe(after);
  });
});

describe('dates', () => {
  // 18 December 2026 at 14:30 in the test's local time.
  const now = new Date(2026, 11, 18, 14, 30);
  const at = (y: number, m: number, d: number, h = 9, min = 5) => new Date(y, m, d, h, min).getTime();

  it.each([
    ['nb', at(2026, 11, 18), '09.05'],
    ['en', at(2026, 11, 18), '09:05'],
    ['nn', at(2026, 11, 18), '09.05'],
    ['nb', at(2026, 11, 17, 23, 59), 'I går'],
    ['nb', at(2026, 2, 4), '4. mars'],
    ['en', at(2026, 2, 4), 'Mar 4'],
    ['nb', at(2025, 11, 18), '18.12.2025'],
    ['en-GB', at(2025, 11, 18), '18/12/2025'],
  ])('a row in %s', (language, ms, expected) => {
    expect(rowDate(ms, now, language, 'I går')).toBe(expected);
  });

  it.each([
    ['nb', at(2026, 2, 4), '4. mars kl. 09.05'],
    ['no', at(2025, 2, 4, 17, 0), '4. mars 2025 kl. 17.00'],
    ['en', at(2026, 2, 4), '4 March, 09:05'],
    ['de', at(2025, 2, 4, 17, 0), '4 March 2025, 17:00'],
  ])('the editor in %s', (language, ms, expected) => {
    expect(editorDate(ms, now, language)).toBe(expected);
  });
});
