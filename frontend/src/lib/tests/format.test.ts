// @vitest-environment node

import { describe, expect, it } from 'vitest';
import { dayLabel, formatClock, formatCount, formatDate, formatDuration, formatLongWeekdayDate, localeFor } from '../format';
import { i18n } from '../../theme/i18n';
import { countWords } from '../words';
import { mailLink } from '../copy';

const t = (key: string, values?: Record<string, unknown>) => i18n.t(key, { lng: 'nb', ...values });

describe('formatting helpers', () => {
  it.each([
    ['nb', 'nb-NO'],
    ['nb-NO', 'nb-NO'],
    ['no', 'nb-NO'],
    ['nn', 'en-GB'],
    ['en', 'en-GB'],
    ['de', 'en-GB'],
    ['', 'en-GB'],
  ])('language %j formats as %s', (language, locale) => {
    expect(localeFor(language)).toBe(locale);
  });

  it.each([
    [new Date(2027, 0, 5, 9, 5), 'nb-NO', '09.05'],
    [new Date(2027, 0, 5, 9, 5), 'en-GB', '09:05'],
    [new Date(2027, 0, 5, 23, 59), 'nb-NO', '23.59'],
  ] as const)('clock %s in %s is %s', (date, locale, text) => {
    expect(formatClock(date, locale)).toBe(text);
  });

  it('shows the year only when it is not this year', () => {
    const now = new Date(2027, 5, 1);
    expect(formatDate(new Date(2027, 2, 4), now, 'nb-NO')).toBe('4. mars');
    expect(formatDate(new Date(2026, 2, 4), now, 'nb-NO')).toBe('4. mars 2026');
    expect(formatDate(new Date(2027, 2, 4), now, 'en-GB')).toBe('4 March');
  });

  it('writes long weekday dates in Oslo time whatever the machine says', () => {
    // 23:30 UTC on 4 March is already 5 March in Oslo.
    expect(formatLongWeekdayDate(new Date(Date.UTC(2027, 2, 4, 23, 30)), 'nb-NO')).toBe('fredag 5. mars');
  });

  it.each([
    [new Date(2027, 2, 10, 8), 'I dag'],
    [new Date(2027, 2, 9, 23), 'Tirsdag'],
    [new Date(2027, 2, 7, 12), 'Søndag'],
  ])('day label of %s is %s', (date, label) => {
    expect(dayLabel(date, new Date(2027, 2, 10, 20), t)).toBe(label);
  });

  it.each([
    [0, '0 min'],
    [59 * 60 + 59, '59 min'],
    [3600, '1 t 0 min'],
    [2 * 3600 + 5 * 60 + 30, '2 t 5 min'],
  ])('%i seconds last %s', (seconds, text) => {
    expect(formatDuration(seconds, t)).toBe(text);
  });

  it.each([
    [0, '0'],
    [999.4, '999'],
    [1234.5, '1\u00a0235'],
    [1234567, '1\u00a0234\u00a0567'],
    [-12000, '-12\u00a0000'],
  ])('count %d is %j', (n, text) => {
    expect(formatCount(n)).toBe(text);
  });
});

describe('word counting', () => {
  it.each([
    ['', 0],
    ['Hei', 1],
    ['kl. 09:30 i morgen', 4],
    ['send e-post til ola@firma.no, takk', 5],
    ['  – ... !!', 0],
    ['Det’s 3,5 km/t', 3],
  ])('%j has %i words', (text, words) => {
    expect(countWords(text)).toBe(words);
  });
});

describe('mail links', () => {
  it('sends line breaks as CR LF and percent-encodes subject and body', () => {
    expect(mailLink('support@example.no', 'Logg & spørsmål', 'linje 1\nlinje 2\r\nlinje 3')).toBe(
      'mailto:support@example.no?subject=Logg%20%26%20sp%C3%B8rsm%C3%A5l&body=linje%201%0D%0Alinje%202%0D%0Alinje%203',
    );
  });
});
