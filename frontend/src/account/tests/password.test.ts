// @vitest-environment node

import { describe, expect, it } from 'vitest';
import { modeAfterError, passwordProblem, passwordStrength, providers, strengthKey } from '../password';

describe('password strength', () => {
  it.each([
    ['9 characters', 'Abc1!xyz9', 0],
    ['"sommer" inside 30 characters', 'Xy7!sommerQw9#Lp2$Zt5&Rk8*Mn3%', 1],
    ['a common word in capitals', 'PASSWORD-is-not-safe-42', 1],
    ['three distinct characters', 'abcabcabcabcabc', 1],
    ['10 characters of two classes', 'abcdefghi1', 1],
    ['12 characters of three classes', 'Fjellvann7km', 2],
    ['14 characters of three classes', 'Fjellvann7kmXy', 3],
    ['20 lower-case letters', 'fjelltoppenerhoyogfin'.slice(0, 20), 3],
    ['15 lower-case letters', 'fjelltoppenerho', 1],
    ['16 lower-case letters', 'fjelltoppenerhoy', 2],
  ])('%s', (_, password, level) => {
    expect(passwordStrength(password)).toBe(level);
  });

  it('says too long instead of rating over 72 bytes', () => {
    expect(strengthKey('æ'.repeat(36))).toBe('kvisl_konto.password.strength.1');
    expect(strengthKey('æ'.repeat(37))).toBe('kvisl_konto.password.forLangt');
    expect(passwordProblem('x'.repeat(73))).toBe('forLangt');
  });

  it('names a control character instead of rating the password', () => {
    expect(strengthKey('Fjellvann7km\tXyz')).toBe('kvisl_konto.password.kontrolltegn');
    expect(passwordStrength('Fjellvann7km\tXyz')).toBe(0);
    expect(strengthKey('Fjellvann7km Xyz')).toBe('kvisl_konto.password.strength.3');
  });

  it.each([
    ['a control character', 'fjellvann\u0007topp', 'control'],
    ['DEL', 'fjellvanntopp\u007f', 'control'],
    ['C1 next line', 'fjellvann\u0085topp', 'control'],
    ['C1 control sequence introducer', 'fjellvann\u009btopp', 'control'],
    ['the last C1', 'fjellvann\u009ftopp', 'control'],
    ['a no-break space after C1', 'fjellvann\u00a0topp', null],
    ['a line separator, a format character', 'fjellvann\u2028topp', null],
    ['short', 'kortpass', 'short'],
    ['ten code points of astral letters', '𝒜'.repeat(10), null],
    ['fine', 'fjellvann-topp', null],
  ])('%s', (_, password, problem) => {
    expect(passwordProblem(password)).toBe(problem);
  });
});

describe('forms', () => {
  it.each([
    ['inn', 'email_not_confirmed', 'bekreft'],
    ['ny', 'already_registered', 'inn'],
    ['inn', 'already_registered', 'inn'],
    ['ny', 'wrong_password', 'ny'],
    ['glemt', 'email_not_confirmed', 'glemt'],
  ] as const)('%s with %s goes to %s', (mode, code, next) => {
    expect(modeAfterError(mode, code)).toBe(next);
  });

  it('puts apple first when it is ready', () => {
    expect(providers(true)).toEqual(['apple', 'google', 'microsoft']);
    expect(providers(false)).toEqual(['google', 'microsoft']);
  });
});
