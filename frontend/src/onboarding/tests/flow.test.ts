// @vitest-environment node

import { describe, expect, it } from 'vitest';
import { firstAnswerOnly, move, progress, shownSteps, signedOutReturn, startStep, wantsInitialisers } from '../flow';

const base = { hash: '', platform: 'windows' as const, stored: null as string | null, slikOnly: false };

describe('start step', () => {
  it.each([
    ['route stil/9', { hash: '#/onboarding/stil/9' }, 'stil', 3, true, false],
    ['route stil without n', { hash: '#/onboarding/stil' }, 'stil', 0, true, false],
    ['route stil/0 clamps up', { hash: '#/onboarding/stil/0' }, 'stil', 0, true, false],
    ['route prov/abc', { hash: '#/onboarding/prov/abc' }, 'prov', 0, false, false],
    ['unknown route step', { hash: '#/onboarding/x/2' }, 'velkommen', 1, false, false],
    ['route wins over stored', { hash: '#/onboarding/konto/1', stored: 'prov' }, 'konto', 0, false, false],
    ['stored tilgang', { stored: 'tilgang' }, 'tilgang', 0, false, true],
    ['stored konto', { stored: 'konto' }, 'konto', 0, false, true],
    ['stored kanal resumes at konto', { stored: 'kanal' }, 'konto', 0, false, true],
    ['stored modeller starts over', { stored: 'modeller' }, 'velkommen', 0, false, false],
    ['stored stil starts over', { stored: 'stil' }, 'velkommen', 0, false, false],
    ['stored prov', { stored: 'prov' }, 'prov', 0, false, true],
    ['stored ferdig', { stored: 'ferdig' }, 'ferdig', 0, false, true],
    ['linux ignores the stored step', { stored: 'prov', platform: 'linux' as const }, 'velkommen', 0, false, false],
    ['style-only mode', { stored: 'prov', hash: '#/onboarding/konto/2', slikOnly: true }, 'stil', 0, true, false],
  ])('%s', (_, over, step, sub, stil, resumed) => {
    expect(startStep({ ...base, ...over })).toEqual({ step, sub, stil, resumed });
  });

  it('lists stil only when the flow starts there', () => {
    const start = startStep({ ...base, hash: '#/onboarding/stil/9' });
    expect(shownSteps({ kanal: false, stil: start.stil })).toContain('stil');
    expect(shownSteps({ kanal: false, stil: false })).toEqual(['velkommen', 'tilgang', 'konto', 'modeller', 'prov', 'ferdig']);
  });

  it.each([
    ['resumed prov signed out', 'prov', true, false, 'konto'],
    ['resumed ferdig signed out', 'ferdig', true, false, 'konto'],
    ['resumed prov signed in', 'prov', true, true, 'prov'],
    ['resumed tilgang signed out', 'tilgang', true, false, 'tilgang'],
    ['fresh prov from the route', 'prov', false, false, 'prov'],
  ] as const)('%s', (_, step, resumed, signedIn, expected) => {
    expect(signedOutReturn(step, resumed, signedIn)).toBe(expected);
  });
});

describe('moves', () => {
  const withStil = shownSteps({ kanal: false, stil: true });
  it.each([
    ['next into stil starts at its first sub-step', { step: 'prov', sub: 0 }, 1, { step: 'stil', sub: 0 }],
    ['back into stil lands on its last', { step: 'ferdig', sub: 0 }, -1, { step: 'stil', sub: 3 }],
    ['next inside stil', { step: 'stil', sub: 1 }, 1, { step: 'stil', sub: 2 }],
    ['back from the first sub-step leaves stil', { step: 'stil', sub: 0 }, -1, { step: 'prov', sub: 0 }],
    ['next from the last sub-step', { step: 'stil', sub: 3 }, 1, { step: 'ferdig', sub: 0 }],
    ['back from the first step', { step: 'velkommen', sub: 0 }, -1, null],
  ] as const)('%s', (_, at, dir, to) => {
    expect(move(withStil, at, dir)).toEqual(to);
  });

  it('passes through kanal when it is shown', () => {
    const steps = shownSteps({ kanal: true, stil: false });
    expect(move(steps, { step: 'konto', sub: 0 }, 1)).toEqual({ step: 'kanal', sub: 0 });
    expect(move(steps, { step: 'kanal', sub: 0 }, 1)).toEqual({ step: 'modeller', sub: 0 });
  });

  it.each([
    ['windows', 'velkommen', false],
    ['windows', 'tilgang', false],
    ['windows', 'konto', true],
    ['linux', 'prov', false],
  ] as const)('initialisers on %s at %s: %s', (platform, step, wanted) => {
    expect(wantsInitialisers(platform, step)).toBe(wanted);
  });
});

describe('progress header', () => {
  it.each([
    ['without kanal', false, 'konto', 3, 6],
    ['with kanal, at kanal (counts as konto)', true, 'kanal', 3, 6],
    ['with kanal, at modeller', true, 'modeller', 4, 6],
    ['with kanal, at ferdig', true, 'ferdig', 6, 6],
    ['without kanal, at velkommen', false, 'velkommen', 1, 6],
  ] as const)('%s', (_, kanal, step, n, total) => {
    const p = progress(shownSteps({ kanal, stil: false }), step);
    expect([p.n, p.total]).toEqual([n, total]);
    expect(p.segments.filter((s) => s === 'done')).toHaveLength(n - 1);
    expect(p.segments[n - 1]).toBe('now');
  });

  it('counts the style step when it is shown', () => {
    expect(progress(shownSteps({ kanal: false, stil: true }), 'stil')).toMatchObject({ n: 6, total: 7 });
  });
});

describe('the channel answer', () => {
  it('two clicks send one answer', () => {
    const sent: string[] = [];
    const answer = firstAnswerOnly((a: string) => sent.push(a));
    expect(answer('google')).toBe(true);
    expect(answer('ki')).toBe(false);
    expect(sent).toEqual(['google']);
  });
});
