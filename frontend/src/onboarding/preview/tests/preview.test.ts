// @vitest-environment node

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { afterLanguageChange, chineseLanguages, menuKey, welcomeHint } from '../languages';
import { frameAt, reducedScript, STILL_BARS } from '../demo';
import { finishStages, guideFor, INITIAL, isSlow, Practice, secondsText, type Lessons, type PracticeState } from '../practice';
import { sampleFor, splitSentences } from '../samples';
import { nextStep, previousStep, progressOf, shownSteps } from '../steps';
import type { TranscriptionOutcome } from '../../../theme/bindings/types.gen';

describe('demo samples', () => {
  it.each([
    { name: 'Chinese first: "hold" in the chosen characters', script: 'hold', langs: ['zh', 'ja'], chinese: 'zh-Hant', text: '我們明天的設計評審能改到三點嗎？', lang: 'zh-TW' },
    { name: 'then "tap" is the second Japanese sentence', script: 'tap', langs: ['zh', 'ja'], chinese: 'zh-Hant', text: 'モックアップを仕上げる時間が少し欲しいです。', lang: 'ja' },
    { name: 'Cantonese takes the Hong Kong sample', script: 'hold', langs: ['yue'], chinese: 'zh-HK', text: '我哋聽日嘅設計評審可唔可以改到三點？', lang: 'zh-HK' },
    { name: 'one language serves both scripts', script: 'tap', langs: ['de'], chinese: 'zh-Hans', text: 'Ich brauche noch etwas Zeit für die Entwürfe.', lang: 'de' },
    { name: 'a regional tag finds its sample', script: 'hold', langs: ['fr-CA'], chinese: 'zh-Hans', text: "Est-ce qu'on peut décaler la revue de design de demain à quinze heures ?", lang: 'fr' },
    { name: 'a language without a sample speaks English', script: 'tap', langs: ['es', 'nb'], chinese: 'zh-Hans', text: "Picnic in the park on Saturday, then dinner at Rosa's. Bring the blue blanket and the good speaker.", lang: 'en' },
    { name: 'no languages at all', script: 'hold', langs: [], chinese: 'zh-Hans', text: 'Yes! Running ten minutes late, save me a seat.', lang: 'en' },
  ] as const)('$name', ({ script, langs, chinese, text, lang }) => {
    expect(sampleFor(script, [...langs], chinese)).toEqual({ text, lang });
  });

  it('splits after each sentence mark with the space that follows', () => {
    expect(splitSentences('Oye, ¿podemos? Quiero más. ')).toEqual(['Oye, ¿podemos? ', 'Quiero más. ']);
    expect(splitSentences('明日ですか？欲しいです。')).toEqual(['明日ですか？', '欲しいです。']);
    expect(splitSentences('no mark at all')).toEqual(['no mark at all']);
  });
});

describe('welcome screen', () => {
  it('asks about characters for the Chinese languages only', () => {
    expect(chineseLanguages(['zh', 'ja'])).toEqual(['zh']);
    expect(chineseLanguages(['en', 'yue', 'zh-TW'])).toEqual(['yue', 'zh-TW']);
  });

  it.each([
    { name: 'keeps a model that covers every new language', next: ['en', 'zh'], model: 'whisper-small', kept: 'whisper-small' },
    { name: 'clears a model that lacks one', next: ['en', 'nb'], model: 'canary-180m-flash', kept: null },
    { name: 'a regional tag counts as its language', next: ['de-AT'], model: 'canary-180m-flash', kept: 'canary-180m-flash' },
    { name: 'an unknown model is cleared', next: ['en'], model: 'no-such-model', kept: null },
  ])('a language change $name', ({ next, model, kept }) => {
    expect(afterLanguageChange(next, model)).toEqual({ languages: next, modelId: kept });
  });

  it('hints at an empty choice, then at weak languages', () => {
    const weak = (c: string) => c === 'se' || c === 'fo';
    expect(welcomeHint([], weak)).toEqual({ kind: 'pickOne' });
    expect(welcomeHint(['en', 'se', 'fo'], weak)).toEqual({ kind: 'weak', languages: ['se', 'fo'] });
    expect(welcomeHint(['en'], weak)).toBeNull();
  });

  it('moves through the language menu by key and letter', () => {
    const names = ['Norsk bokmål', 'English', 'Español', 'Deutsch', 'Dansk'];
    expect(menuKey('ArrowDown', 4, names)).toEqual({ index: 4 });
    expect(menuKey('ArrowUp', 0, names)).toEqual({ index: 0 });
    expect(menuKey('End', 1, names)).toEqual({ index: 4 });
    expect(menuKey('Home', 3, names)).toEqual({ index: 0 });
    expect(menuKey(' ', 2, names)).toEqual({ index: 2, choose: true });
    expect(menuKey('Tab', 2, names)).toEqual({ index: 2, close: true });
    // Typed letters go to the next match, wrapping.
    expect(menuKey('d', 0, names)).toEqual({ index: 3 });
    expect(menuKey('d', 3, names)).toEqual({ index: 4 });
    expect(menuKey('D', 4, names)).toEqual({ index: 3 });
    expect(menuKey('x', 2, names)).toEqual({ index: 2 });
    expect(menuKey('Shift', 2, names)).toBeNull();
  });
});

describe('steps', () => {
  it('shows the access screen when it is needed or the user comes back to it', () => {
    expect(shownSteps(false, false)).toEqual(['welcome', 'model', 'demo', 'try', 'done']);
    expect(shownSteps(false, true)).toContain('permissions');
    expect(progressOf('model', shownSteps(true, false))).toEqual({ index: 2, count: 6 });
  });

  it('goes to the return step once, else on; back goes back', () => {
    const steps = shownSteps(true, false);
    expect(nextStep('welcome', steps, 'done')).toEqual({ step: 'done', returnTo: null });
    expect(nextStep('welcome', steps, null)).toEqual({ step: 'permissions', returnTo: null });
    expect(nextStep('done', steps, null).step).toBe('done');
    expect(previousStep('permissions', steps)).toBe('welcome');
    expect(previousStep('welcome', steps)).toBe('welcome');
  });
});

describe('demo laptop', () => {
  it.each([
    { script: 'hold', ms: 0, frame: { pointer: 'parked', focused: false, keysDown: false, pill: 'hidden', typed: false, lit: -1 } },
    { script: 'hold', ms: 1200, frame: { pointer: 'field', focused: true, keysDown: false, pill: 'hidden', typed: false, lit: 0 } },
    { script: 'hold', ms: 3400, frame: { pointer: 'hidden', focused: true, keysDown: true, pill: 'recording', typed: false, lit: 1 } },
    { script: 'hold', ms: 4400, frame: { pointer: 'hidden', focused: true, keysDown: false, pill: 'transcribing', typed: false, lit: 2 } },
    { script: 'hold', ms: 7199, frame: { pointer: 'hidden', focused: true, keysDown: false, pill: 'hidden', typed: true, lit: 2 } },
    // A tap lifts the keys while the pill keeps recording.
    { script: 'tap', ms: 4000, frame: { pointer: 'hidden', focused: true, keysDown: false, pill: 'recording', typed: false, lit: 1 } },
    { script: 'tap', ms: 5400, frame: { pointer: 'hidden', focused: true, keysDown: true, pill: 'recording', typed: false, lit: 1 } },
    { script: 'tap', ms: 6180, frame: { pointer: 'hidden', focused: true, keysDown: false, pill: 'hidden', typed: true, lit: 2 } },
  ] as const)('$script at $ms ms', ({ script, ms, frame }) => {
    expect(frameAt(script, ms)).toEqual(frame);
  });

  it('alternates the still frames every five seconds with reduced motion', () => {
    expect([0, 4999, 5000, 9999, 10000].map(reducedScript)).toEqual(['hold', 'hold', 'tap', 'tap', 'hold']);
    expect(STILL_BARS).toHaveLength(9);
  });
});

describe('practice', () => {
  let state: PracticeState;
  let lessons: Lessons;
  let practice: Practice;
  const refresh = vi.fn();

  beforeEach(() => {
    vi.useFakeTimers();
    lessons = { hold: false, tap: false };
    refresh.mockReset();
    practice = new Practice({
      holdThresholdMs: () => 300,
      lessons: () => lessons,
      markLesson: (take) => (lessons = { ...lessons, [take]: true }),
      refreshDevices: refresh,
      onChange: (s) => (state = s),
    });
    state = practice.state;
  });
  afterEach(() => {
    practice.dispose();
    vi.useRealTimers();
  });

  const take = (locked: boolean, outcome: TranscriptionOutcome = 'typed', focused = true) => {
    practice.recordingState('started');
    if (locked) practice.recordingState('locked');
    vi.advanceTimersByTime(450);
    practice.recordingState('stopped');
    practice.completed({ outcome, audioSeconds: 2, waitSeconds: 0.4, focused });
  };

  it('calls a take held once the threshold and margin pass without a lock', () => {
    practice.recordingState('started');
    vi.advanceTimersByTime(449);
    expect(state.take).toBeNull();
    vi.advanceTimersByTime(1);
    expect(state).toMatchObject({ phase: 'listening', take: 'hold' });
    expect(guideFor(state, false, lessons)).toEqual({ kind: 'letGo' });
  });

  it('calls a locked take a tap, and a cancel forgets it', () => {
    practice.recordingState('started');
    vi.advanceTimersByTime(200);
    practice.recordingState('locked');
    vi.advanceTimersByTime(1000);
    expect(state.take).toBe('tap');
    expect(guideFor(state, false, lessons)).toEqual({ kind: 'tapAgain' });
    practice.recordingState('cancelled');
    expect(state).toMatchObject({ phase: 'idle', take: null, outcome: null });
  });

  it('shows "watch" 400 ms into typing and the outcome no sooner than 500 ms after it', () => {
    practice.recordingState('started');
    vi.advanceTimersByTime(500);
    practice.recordingState('stopped');
    practice.completed({ outcome: 'typed', audioSeconds: 1, waitSeconds: 0.2, focused: true });
    vi.advanceTimersByTime(399);
    expect(state.watch).toBe(false);
    vi.advanceTimersByTime(1);
    expect(guideFor(state, false, lessons)).toEqual({ kind: 'watch' });
    vi.advanceTimersByTime(499);
    expect(lessons.hold).toBe(false);
    vi.advanceTimersByTime(1);
    expect(lessons.hold).toBe(true);
    expect(guideFor(state, false, lessons)).toEqual({ kind: 'outcome', outcome: 'doneHold' });
    vi.advanceTimersByTime(2000);
    expect(guideFor(state, false, lessons)).toEqual({ kind: 'tapNext' });
  });

  it.each([
    { outcome: 'silent', focused: true, shown: 'silent', lesson: false },
    { outcome: 'empty', focused: true, shown: 'noWords', lesson: false },
    { outcome: 'typed', focused: false, shown: 'nothingTyped', lesson: false },
    { outcome: 'failed', focused: true, shown: null, lesson: false },
    { outcome: 'typed', focused: true, shown: 'doneHold', lesson: true },
  ] as const)('an outcome "$outcome" (focused $focused) shows $shown', ({ outcome, focused, shown, lesson }) => {
    take(false, outcome, focused);
    vi.advanceTimersByTime(1000);
    expect(state.outcome).toBe(shown);
    expect(lessons.hold).toBe(lesson);
    expect(refresh).toHaveBeenCalledTimes(outcome === 'silent' ? 1 : 0);
  });

  it('clears "nothing typed" when the note gets the focus, and "no words" after five seconds', () => {
    take(false, 'typed', false);
    vi.advanceTimersByTime(1000);
    practice.focused();
    expect(state.outcome).toBeNull();
    take(false, 'empty');
    vi.advanceTimersByTime(1000);
    expect(state.outcome).toBe('noWords');
    vi.advanceTimersByTime(5000);
    expect(state.outcome).toBeNull();
  });

  it('starts the finale once both lessons are done, and a repeated lesson says nothing', () => {
    take(false);
    vi.advanceTimersByTime(1000);
    take(false);
    vi.advanceTimersByTime(1000);
    expect(state.outcome).toBeNull();
    expect(state.finale).toBe(false);
    take(true);
    vi.advanceTimersByTime(1000);
    expect(state.finale).toBe(true);
    expect(guideFor(state, true, lessons)).toEqual({ kind: 'giveFive', button: false });
  });

  it('orders the guide: capture before watch, watch before the take, the next lesson last', () => {
    const busy: PracticeState = { ...INITIAL, phase: 'typing', watch: true, take: 'hold', outcome: 'silent' };
    expect(guideFor(busy, true, lessons).kind).toBe('capture');
    expect(guideFor(busy, false, lessons).kind).toBe('watch');
    expect(guideFor({ ...busy, watch: false }, false, lessons).kind).toBe('letGo');
    expect(guideFor({ ...busy, phase: 'idle' }, false, lessons)).toEqual({ kind: 'outcome', outcome: 'silent' });
    expect(guideFor(INITIAL, false, { hold: true, tap: false }).kind).toBe('tapNext');
    expect(guideFor(INITIAL, false, { hold: true, tap: true })).toEqual({ kind: 'giveFive', button: true });
  });
});

describe('practice figures', () => {
  it.each([
    { audio: 30, wait: 5, slow: false },
    { audio: 30, wait: 5.1, slow: true },
    { audio: 4.9, wait: 10, slow: false },
    { audio: 6, wait: 0, slow: false },
  ])('$audio s of audio waited $wait s: slow $slow', ({ audio, wait, slow }) => {
    expect(isSlow({ audio, wait })).toBe(slow);
  });

  it('gives one decimal below ten seconds', () => {
    expect(secondsText(5.14, 'nb')).toBe('5,1');
    expect(secondsText(9.96, 'en')).toBe('10.0');
    expect(secondsText(12.4, 'en')).toBe('12');
  });

  it('winds up only for the finale and goes straight to the panel with reduced motion', () => {
    expect(finishStages('finale', false).map(([s]) => s)).toEqual(['windup', 'five', 'fly', 'set']);
    expect(finishStages('skip', false)[0]).toEqual(['five', 220]);
    expect(finishStages('highFive', true)).toEqual([['set', 0]]);
  });
});
