// @vitest-environment node

import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import { describe, expect, it } from 'vitest';
import { barHeights, meterLevel } from '../levels';
import { dayGroups, durationKey, timerText } from '../time';
import { buildSpeakers, initials, markNames, parseParticipants, readParticipants } from '../speakers';
import { cleanTask, dueDate } from '../tasks';
import { beforeText, canRetry, markParts, searchQuery, startErrorKey } from '../rules';
import type { MoteMeta } from '../types';

const t = (key: string, values?: Record<string, unknown>) => (values ? `${key}:${JSON.stringify(values)}` : key);

describe('durations and the timer', () => {
  it.each([
    [59, 'kvisl_moter.underMinute', undefined],
    [60, 'kvisl_moter.minutes', { min: 1 }],
    [89, 'kvisl_moter.minutes', { min: 1 }],
    [59 * 60 + 40, 'kvisl_moter.hoursOnly', { t: 1 }],
    [90 * 60, 'kvisl_moter.hours', { t: 1, min: 30 }],
    [120 * 60, 'kvisl_moter.hoursOnly', { t: 2 }],
    [Number.NaN, 'kvisl_moter.underMinute', undefined],
  ])('%s s', (seconds, key, values) => {
    expect(durationKey(seconds)).toEqual(values ? { key, values } : { key });
  });

  it.each([
    [0, '0:00'],
    [65.9, '1:05'],
    [3599, '59:59'],
    [3600 + 62, '1:01:02'],
  ])('timer at %s s reads %s', (s, text) => expect(timerText(s)).toBe(text));

  it('groups by local day, newest first', () => {
    const at = (d: number, h: number) => new Date(2027, 0, d, h).getTime();
    const groups = dayGroups([{ startet: at(10, 9) }, { startet: at(11, 8) }, { startet: at(10, 23) }, { startet: at(11, 0) }]);
    expect(groups.map((g) => [g.day, g.items.map((m) => new Date(m.startet).getHours())])).toEqual([
      ['2027-01-11', [8, 0]],
      ['2027-01-10', [23, 9]],
    ]);
  });
});

describe('the level meter', () => {
  it.each([
    [-1, 0],
    [0, 0],
    [0.1, Math.pow(0.16, 0.6)],
    [0.625, 1],
    [1, 1],
  ])('v = %s', (v, n) => {
    expect(meterLevel(v)).toBeCloseTo(n, 10);
    const bars = barHeights(v);
    expect(bars).toHaveLength(5);
    [0.55, 0.8, 1, 0.8, 0.55].forEach((w, i) => expect(bars[i]).toBeCloseTo(0.18 + 0.82 * n * w, 10));
  });
});

describe('participants and speakers', () => {
  // The back end's table: the page reads the same names from every line (store_test.cpp).
  const table = JSON.parse(
    readFileSync(
      fileURLToPath(new URL('../../../../src/4_product/mote/tests/golden/participant_lines.json', import.meta.url)),
      'utf8',
    ),
  ) as { text: string; people: [string, string][] }[];
  it.each(table.map((row) => [row.text, row.people] as const))('%j', (text, people) => {
    expect(readParticipants(text)).toEqual(people.map(([navn, rolle]) => ({ navn, rolle })));
    expect(parseParticipants(text)).toEqual(people.map(([navn]) => navn));
  });

  it('starts from the transcript, adds owners and participants with free colour slots', () => {
    const speakers = buildSpeakers(
      [{ id: 'deg', navn: '', farge: 0 }, { id: 'andre-2', navn: '', farge: 7 }, { id: 'kari', navn: 'Kari', farge: 3 }],
      ['Kari Hansen', 'Per'],
      ['Ola Nordmann', 'Per'],
      t,
    );
    expect(speakers.map((s) => [s.id, s.label, s.slot, s.words])).toEqual([
      ['deg', 'kvisl_moter.view.you', 0, []],
      ['andre-2', 'kvisl_moter.view.otherN:{"n":2}', 1, []],
      ['kari', 'Kari', 3, ['Kari', 'Kari Hansen']],
      ['per', 'Per', 2, ['Per']],
      ['ola', 'Ola Nordmann', 4, ['Ola Nordmann', 'Ola']],
    ]);
    expect(speakers.map(initials)).toEqual(['K', '2', 'K', 'P', 'ON']);
  });

  it('rotates the slots from 1 when all are taken', () => {
    const names = ['Anne', 'Bjørn', 'Cato', 'Dag', 'Eli', 'Frode', 'Gro'];
    expect(buildSpeakers([], [], names, t).map((s) => s.slot)).toEqual([1, 2, 3, 4, 5, 1, 2]);
  });

  it('marks names, longest first, never inside a longer word', () => {
    const speakers = [{ id: 'ola', words: ['Ola', 'Ola Nordmann'] }, { id: 'kari', words: ['Kari'] }];
    expect(markNames('Ola Nordmann og Kari, ikke Olav eller KariAnne.', speakers)).toEqual([
      { text: 'Ola Nordmann', speaker: 'ola' },
      { text: ' og ' },
      { text: 'Kari', speaker: 'kari' },
      { text: ', ikke Olav eller KariAnne.' },
    ]);
  });
});

describe('tasks', () => {
  const known = ['Ola Nordmann', 'Kari Hansen'];
  it.each([
    ['owner, "skal" and a trailing due date', { hvem: 'Ola Nordmann', tekst: 'Ola skal sende tilbudet innen fredag', frist: 'fredag' }, 'Ola Nordmann', 'Sende tilbudet'],
    ['"og" after the name keeps the text', { hvem: 'Ola Nordmann', tekst: 'Ola og Kari sender tilbudet', frist: '' }, 'Ola Nordmann', 'Ola og Kari sender tilbudet'],
    ['the full name', { hvem: 'Ola Nordmann', tekst: 'Ola Nordmann lager utkastet', frist: '' }, 'Ola Nordmann', 'Lager utkastet'],
    ['a comma after the name keeps it', { hvem: 'Ola', tekst: 'Ola, Kari og Per møtes', frist: '' }, 'Ola', 'Ola, Kari og Per møtes'],
    ['no owner: a known name becomes it', { hvem: '', tekst: 'Kari Hansen skal ringe kunden', frist: '' }, 'Kari Hansen', 'Ringe kunden'],
    ['a due date given with "innen", cut after a comma', { hvem: '', tekst: 'Oppdatere budsjettet, innen 3.3', frist: 'innen 3.3.' }, '', 'Oppdatere budsjettet'],
    ['one word left keeps the due date', { hvem: '', tekst: 'Ringe til fredag', frist: 'fredag' }, '', 'Ringe til fredag'],
    ['a lower-case start is capitalised', { hvem: 'Øyvind', tekst: 'Øyvind skal øve', frist: '' }, 'Øyvind', 'Øve'],
  ])('%s', (_name, step, owner, text) => expect(cleanTask(step, known)).toEqual({ owner, text }));

  const start = new Date(2026, 11, 20, 10).getTime();
  it.each([
    ['tor 3.3', 'ons. 3. mar.'],
    ['3.3.', 'ons. 3. mar.'],
    ['Fre. 24.12', 'tor. 24. des.'],
    ['31.2', '31.2'],
    ['29.2', '29.2'],
    ['0.5', '0.5'],
    ['13.13', '13.13'],
    // 60 days before the start stays in its year (2026); 61 days goes to the next (2027).
    ['21.10', 'ons. 21. okt.'],
    ['20.10', 'ons. 20. okt.'],
    ['19.10', 'tir. 19. okt.'],
    ['fredag', 'fredag'],
  ])('due date %s', (frist, shown) => expect(dueDate(frist, start)).toBe(shown));

  it('a leap day in the coming year', () => {
    expect(dueDate('29.2', new Date(2027, 11, 20).getTime())).toBe('tir. 29. feb.');
  });
});

describe('small rules', () => {
  it.each([
    ['Først: 200 000 kr', '200 000 kr'],
    ['før 3 dager', '3 dager'],
    ['tidligere: mandag', 'mandag'],
    ['opprinnelig 5', '5'],
    ['Førstkommende uke', 'Førstkommende uke'],
  ])('before text %j', (raw, shown) => expect(beforeText(raw)).toBe(shown));

  const failed = (feil: string, more: Partial<MoteMeta> = {}): MoteMeta => ({
    id: 'x', tittel: '', startet: 0, varighet_s: 0, status: { steg: 'feilet', feil }, ...more,
  });
  it.each([
    ['stille', {}, false],
    ['for_kort', {}, false],
    ['ingen_tale', {}, true],
    ['ingen_lyd', {}, true],
    ['ingen_tale', { lyd_slettet: true }, false],
    ['ingen_tale', { nytt_forsok: true }, false],
    ['ingen_modell', { lyd_slettet: true }, true],
    ['referat_feil', {}, true],
  ])('retry after %s %j', (feil, more, yes) => expect(canRetry(failed(feil, more))).toBe(yes));

  it.each([
    ['konto', null],
    ['plan', null],
    ['mikrofon', 'kvisl_moter.errors.mikrofon'],
    ['tilgang', 'kvisl_moter.errors.tilgang'],
    ['lagring', 'kvisl_moter.errors.lagring'],
    ['tar_opp_allerede', 'kvisl_moter.errors.start'],
  ])('start failure %s', (code, key) => expect(startErrorKey(code)).toBe(key));

  it('searches from two characters and marks case-insensitively', () => {
    expect(searchQuery(' a ')).toBeNull();
    expect(searchQuery('ab')).toBe('ab');
    expect(markParts('Budsjett og Bu', 'bu')).toEqual([
      { text: 'Bu', hit: true }, { text: 'dsjett og ', hit: false }, { text: 'Bu', hit: true },
    ]);
    expect(markParts('Budsjett', null)).toEqual([{ text: 'Budsjett', hit: false }]);
  });
});
