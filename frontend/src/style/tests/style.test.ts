// @vitest-environment node

import { describe, expect, it } from 'vitest';
import { arrowStep, gigabytes, percentText, perCategoryPatch, progressFor, rowFor, type CategoryRow, type Kind, type PerCategory } from '../style';

// Rows as the store writes them: every kind present, empty ones with null fields.
const empty = { level: null, style: null, small_numbers_as_words: null };
const stored = (rows: PerCategory): PerCategory => ({
  ki_og_terminal: { ...empty, small_numbers_as_words: false },
  epost: empty,
  chat: empty,
  dokument: empty,
  annet: empty,
  meldinger: empty,
  jobbchat: empty,
  ...rows,
});

describe('the row of a kind', () => {
  it.each<[string, PerCategory | null, Kind, CategoryRow]>([
    ['a kind without the chat fallback', stored({ chat: { ...empty, style: 'formell' } }), 'epost', empty],
    ['a chat kind with nothing of its own', stored({ chat: { level: 'l2', style: 'formell', small_numbers_as_words: true } }), 'jobbchat',
      { level: 'l2', style: 'formell', small_numbers_as_words: true }],
    ['a chat kind with its own style', stored({ chat: { ...empty, level: 'l1', style: 'formell' }, meldinger: { ...empty, style: 'uformell' } }),
      'meldinger', { level: 'l1', style: 'uformell', small_numbers_as_words: null }],
    ['an older layout without the two chats', { chat: { style: 'uformell' } }, 'meldinger', { style: 'uformell' }],
    ['no rows at all', null, 'meldinger', {}],
  ])('%s', (_, rows, kind, row) => {
    expect(rowFor(rows, kind)).toEqual(row);
  });
});

describe('a per-app choice keeps the older chat row in step', () => {
  it.each([
    ['only chat: very informal for meldinger gives chat informal', stored({ chat: { ...empty, style: 'noytral' } }), 'meldinger', 'helt_uformell',
      { meldinger: { style: 'helt_uformell' }, chat: { style: 'uformell' } }],
    ['no meldinger key: jobbchat to default clears chat too', { chat: { style: 'formell' } }, 'jobbchat', null,
      { jobbchat: { style: null }, chat: { style: null } }],
    ['resetting jobbchat hands chat’s style to meldinger', stored({ chat: { ...empty, style: 'formell' }, jobbchat: { ...empty, style: 'uformell' } }),
      'jobbchat', null, { jobbchat: { style: null }, chat: { style: null }, meldinger: { style: 'formell' } }],
    ['resetting meldinger leaves a jobbchat of its own', stored({ chat: { ...empty, style: 'formell' }, meldinger: { ...empty, style: 'noytral' }, jobbchat: { ...empty, style: 'uformell' } }),
      'meldinger', null, { meldinger: { style: null }, chat: { style: null } }],
    ['a new layout without chat: only the kind', stored({ meldinger: { ...empty, style: 'noytral' } }), 'jobbchat', 'formell',
      { jobbchat: { style: 'formell' } }],
    ['nothing stored anywhere: only the kind', stored({}), 'meldinger', 'uformell', { meldinger: { style: 'uformell' } }],
    ['another kind never touches chat', stored({ chat: { ...empty, style: 'formell' } }), 'epost', null, { epost: { style: null } }],
  ] as const)('%s', (_, rows, kind, style, patch) => {
    expect(perCategoryPatch(rows as PerCategory, kind, style)).toEqual(patch);
  });
});

describe('the polish card', () => {
  it('offers sizes in gigabytes with a decimal comma', () => {
    expect(gigabytes(4_650_000_000)).toBe('4,7 GB');
    expect(gigabytes(1_300_000_000)).toBe('1,3 GB');
    expect(gigabytes(0)).toBe('0,0 GB');
  });

  it.each([
    ['this chain', { downloaded: 50, total: 200, helhet: true }, 'helhet', 0.25],
    ['the other chain', { downloaded: 50, total: 200, helhet: false }, 'helhet', null],
    ['the other chain, piece-wise', { downloaded: 50, total: 200, helhet: true }, 'stykkevis', null],
    ['no chain named', { downloaded: 300, total: 200 }, 'stykkevis', 1],
    ['no total', { downloaded: 3, total: 0, helhet: true }, 'helhet', null],
  ] as const)('a progress payload of %s', (_, payload, chain, share) => {
    expect(progressFor(payload, chain)).toBe(share);
  });

  it('writes the percentage in the page language', () => {
    expect(percentText(0.42, 'en')).toBe('42%');
    expect(percentText(0.42, 'nb').replace(/\s/g, ' ')).toBe('42 %');
  });
});

describe('arrow keys in a choice row', () => {
  const options = ['l1', 'l2', 'l3'];
  it.each([
    ['l3', 'ArrowRight', 'l1'],
    ['l1', 'ArrowLeft', 'l3'],
    ['l2', 'ArrowDown', 'l3'],
    ['l2', 'ArrowUp', 'l1'],
    [null, 'ArrowRight', 'l1'],
    ['l4', 'ArrowLeft', 'l3'],
    ['l2', 'Enter', null],
  ])('from %s, %s chooses %s', (current, key, next) => {
    expect(arrowStep(options, current, key)).toBe(next);
  });
});
