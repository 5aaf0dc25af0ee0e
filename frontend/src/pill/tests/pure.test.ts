// @vitest-environment node

import { describe, expect, it } from 'vitest';
import { meetingActivity, showsMeetingDot, visualState, labelKey, type VisualState } from '../visual';
import { pillWidth, formatTimer } from '../width';
import { FALL, RISE, meetingLevel, smoothLevels, streamBarHeight } from '../levels';
import { barConstants, barHeight, createVisualiser, step } from '../visualiser';
import { initialState, reduce, type Action, type PageState } from '../page';
import { glassColours, readGlass } from '../glass';
import { i18n } from '../../theme/i18n';

describe('visual state', () => {
  it.each([
    ['transcribing', false, 'idle', 'writing'],
    ['processing', true, 'idle', 'writing'],
    ['copied', false, 'idle', 'copied'],
    ['nothing', false, 'idle', 'nothing'],
    ['net_failed', false, 'idle', 'netfail'],
    ['mic_failed', false, 'idle', 'micfail'],
    ['failed', false, 'idle', 'failed'],
    ['saved', false, 'idle', 'saved'],
    ['meeting', false, 'recording', 'meeting'],
    ['meeting', false, 'stopping', 'stopping'],
    ['recording', false, 'idle', 'listening'],
    ['recording', true, 'idle', 'locked'],
    ['streaming', false, 'idle', 'listening'],
    ['something-new', true, 'recording', 'locked'],
  ] as const)('%s (locked %s, meeting %s) draws %s', (state, locked, activity, expected) => {
    expect(visualState(state, locked, activity)).toBe(expected);
  });

  it('shows a failed stop only on the meeting pill, and a stopping meeting wins', () => {
    expect(visualState('meeting', false, 'recording', true)).toBe('stopfail');
    expect(visualState('meeting', false, 'stopping', true)).toBe('stopping');
    expect(visualState('recording', false, 'recording', true)).toBe('listening');
  });

  it('derives the meeting activity', () => {
    expect(meetingActivity(true, false, false)).toBe('stopping');
    expect(meetingActivity(false, true, false)).toBe('recording');
    expect(meetingActivity(false, false, true)).toBe('recording');
    expect(meetingActivity(false, false, false)).toBe('idle');
  });

  it('draws the meeting dot in front of dictation states only while a meeting runs', () => {
    const withDot: VisualState[] = ['listening', 'locked', 'writing', 'copied', 'nothing', 'netfail', 'micfail', 'failed'];
    const without: VisualState[] = ['meeting', 'stopping', 'saved', 'stopfail'];
    for (const v of withDot) {
      expect(showsMeetingDot(v, 'recording')).toBe(true);
      expect(showsMeetingDot(v, 'idle')).toBe(false);
    }
    for (const v of without) expect(showsMeetingDot(v, 'recording')).toBe(false);
  });

  it('names every visual state in bokmål', () => {
    const nb = i18n.getFixedT('nb');
    expect(nb(labelKey.listening)).toBe('Lytter');
    expect(nb(labelKey.locked)).toBe('Håndfri');
    expect(nb(labelKey.writing)).toBe('Skriver …');
    expect(nb(labelKey.copied)).toBe('Kopiert. Lim inn med Ctrl+V');
    expect(nb(labelKey.meeting)).toBe('Kvisla tar opp møtet');
    expect(nb(labelKey.stopfail)).toBe('Fikk ikke stoppet');
    for (const key of Object.values(labelKey)) {
      expect(i18n.exists(key, { lng: 'nb' }), key).toBe(true);
      expect(i18n.exists(key, { lng: 'en' }), key).toBe(true);
    }
  });
});

describe('pill width', () => {
  const base = { hovered: false, meetingDot: false, muted: false, seconds: 0 };
  it.each([
    ['listening', {}, 62],
    ['listening', { hovered: true }, 100],
    ['listening', { meetingDot: true }, 73],
    ['listening', { meetingDot: true, hovered: true }, 114],
    ['locked', {}, 100],
    ['locked', { hovered: true }, 100],
    ['locked', { meetingDot: true }, 114],
    ['writing', {}, 62],
    ['writing', { hovered: true }, 81],
    ['writing', { meetingDot: true }, 73],
    ['writing', { meetingDot: true, hovered: true }, 95],
    ['meeting', {}, 89],
    ['meeting', { hovered: true }, 130],
    ['meeting', { muted: true }, 108],
    ['meeting', { muted: true, hovered: true }, 130],
    ['stopping', {}, 77],
    ['stopping', { hovered: true }, 77],
  ] as const)('%s %o is %d wide', (visual, o, width) => {
    expect(pillWidth(visual, { ...base, ...o })).toBe(width);
  });

  it('widens the meeting pill as its timer grows', () => {
    expect([599, 600].map((seconds) => pillWidth('meeting', { ...base, seconds }))).toEqual([89, 94]);
    expect([599, 600, 3599, 3600, 35999, 36000].map(formatTimer)).toEqual(['9:59', '10:00', '59:59', '1:00:00', '9:59:59', '10:00:00']);
    expect(pillWidth('meeting', { ...base, seconds: 3600 })).toBe(103);
    expect(pillWidth('meeting', { ...base, seconds: 36000 })).toBe(111);
  });

  it('lets notices hug their text, 120 until measured', () => {
    expect(pillWidth('copied', base)).toBe(120);
    expect(pillWidth('copied', { ...base, measured: 171.2 })).toBe(172);
  });
});

describe('levels', () => {
  it('rises faster than it falls', () => {
    expect(RISE).toBeCloseTo(1 - Math.exp(-33 / 35), 12);
    expect(FALL).toBeCloseTo(1 - Math.exp(-33 / 140), 12);
    const [up, down, same] = smoothLevels([0.2, 0.8, 0.5], [1, 0, 0.5]);
    expect(up).toBeCloseTo(0.2 + 0.8 * RISE, 12);
    expect(down).toBeCloseTo(0.8 - 0.8 * FALL, 12);
    expect(same).toBe(0.5);
    expect(smoothLevels([0.4], [Number.NaN])[0]).toBeCloseTo(0.4 - 0.4 * FALL, 12);
  });

  it.each([
    [0, 3],
    [-1, 3],
    [1, 18],
    [4, 18],
    [0.5, 3 + Math.pow(0.5, 0.7) * 15],
    [0.01, 3 + Math.pow(0.01, 0.7) * 15],
  ])('a streaming bar at level %d is %d high', (level, height) => {
    expect(streamBarHeight(level)).toBeCloseTo(height, 10);
  });

  it.each([
    [0, 0],
    [-0.5, 0],
    [0.001, 0],
    [0.01, (20 * -2 + 54) / 42],
    [1, 1],
    [5, 1],
  ])('maps the meeting level %d to %d', (v, m) => {
    expect(meetingLevel(v)).toBeCloseTo(m, 12);
  });
});

describe('listening bars', () => {
  it('gives each bar its own constants', () => {
    const fract = (x: number) => x - Math.floor(x);
    for (const i of [1, 7, 13]) {
      const r = fract(Math.sin(i * 12.9898) * 43758.5453);
      const q = fract(Math.sin(i * 78.233) * 12345.6789);
      const k = barConstants(i);
      expect(k.omega).toBeCloseTo(0.0058 + 0.0052 * r, 12);
      expect(k.phi).toBeCloseTo(2 * Math.PI * r, 12);
      expect(k.release).toBeCloseTo(150 * (0.8 + 0.45 * r), 12);
      expect(k.omega2).toBeCloseTo(0.008 + 0.009 * q, 12);
      expect(k.phi2).toBeCloseTo(2 * Math.PI * q, 12);
      expect(k.release).toBeGreaterThanOrEqual(120);
      expect(k.release).toBeLessThanOrEqual(187.5);
    }
  });

  it('rests flat without input and in silence', () => {
    const v = createVisualiser(13);
    expect(step(v, null, 1000, 16).every((x) => x === 0)).toBe(true);
    expect(step(v, new Array(16).fill(0), 1016, 16).every((x) => x === 0)).toBe(true);
    expect(barHeight(0)).toBe(1.5);
    expect(barHeight(1)).toBe(13);
  });

  it('rises in one step by the rise factor and falls by the bar release', () => {
    const v = createVisualiser(13);
    const voice = [0.9, 0.8, 0.85, 0.9, 0.7, 0.6, 0.75, 0.8, 0.7, 0.6, 0.5, 0, 0, 0, 0, 0];
    const first = [...step(v, voice, 0, 16)];
    // the middle bar: envelope 1, band 1, full wobble phase at t = 0
    const k = barConstants(7);
    const m = Math.pow(Math.min(1, ((0.875 - 0 - 0.06) / 0.94 / Math.max(0.5, (0.875 - 0.06) / 0.94)) * 0.9), 0.85);
    const target = Math.min(1, m * (0.55 + 0.45 * Math.min(1, 0.8 / 0.9)) * (1 + 0.16 * Math.sin(k.phi)));
    expect(first[6]).toBeCloseTo(target * (1 - Math.exp(-16 / 28)), 6);
    // the outer bars stay below the middle one
    expect(first[0]).toBeLessThan(first[6]);
    expect(first[12]).toBeLessThan(first[6]);
    const before = v.values[6];
    const after = step(v, null, 16, 50)[6];
    expect(after).toBeCloseTo(before * Math.exp(-50 / k.release), 10);
  });

  it('clamps a long frame to 100 ms', () => {
    const a = createVisualiser(9);
    const b = createVisualiser(9);
    const voice = [0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9];
    expect(step(a, voice, 0, 5000)).toEqual(step(b, voice, 0, 100));
  });

  it('echoes a meeting level outwards from the middle bar', () => {
    const v = createVisualiser(9);
    step(v, 1, 0, 16);
    // only the newest ring entry holds the level: the middle bar moves, the outer ones wait
    expect(v.values[4]).toBeGreaterThan(0);
    expect(v.values[0]).toBe(0);
    expect(v.values[8]).toBe(0);
  });
});

describe('page state', () => {
  const run = (actions: Action[], from: PageState = initialState()) => actions.reduce(reduce, from);

  it('starts two fresh streaming cards for two shows', () => {
    const first = run([{ type: 'show', state: 'streaming' }, { type: 'recording-ready' }, { type: 'stream-text', text: { committed: 'Hei', tentative: 'der' } }, { type: 'tick' }]);
    expect(first.stream).toEqual({ committed: 'Hei', tentative: 'der' });
    const second = reduce({ ...first, phase: 'working', workKind: 'polishing' }, { type: 'show', state: 'streaming' });
    expect(second.card).toBe(first.card + 1);
    expect(second.stream).toEqual({ committed: '', tentative: '' });
    expect(second).toMatchObject({ phase: 'listening', workKind: 'transcribing', elapsed: 0, captureReady: false });
  });

  it('keeps the pill through a hide that a show overtakes', () => {
    const s = run([{ type: 'show', state: 'recording' }, { type: 'hide' }]);
    expect(s).toMatchObject({ visible: true, leaving: true });
    expect(reduce(s, { type: 'show', state: 'transcribing' })).toMatchObject({ visible: true, leaving: false, state: 'transcribing' });
    expect(reduce(s, { type: 'left' })).toMatchObject({ visible: false, leaving: false });
  });

  it('counts only dictation shows and resets the display only for a new recording', () => {
    const s = run([{ type: 'show', state: 'recording' }, { type: 'recording-state', phase: 'locked' }, { type: 'mic-level', levels: [1, 1] }]);
    expect(s).toMatchObject({ showCount: 1, locked: true });
    const writing = reduce(s, { type: 'show', state: 'transcribing' });
    expect(writing).toMatchObject({ showCount: 2, locked: true });
    expect(writing.levels16[0]).toBeGreaterThan(0);
    const meeting = reduce(writing, { type: 'show', state: 'meeting' });
    expect(meeting).toMatchObject({ showCount: 2, meetingActive: true });
    expect(reduce({ ...meeting, stopping: true }, { type: 'show', state: 'saved' }).stopping).toBe(false);
  });

  it('copies the first nine levels into the card only while streaming', () => {
    const rec = run([{ type: 'show', state: 'recording' }, { type: 'mic-level', levels: new Array(16).fill(1) }]);
    expect(rec.bars9.every((x) => x === 0)).toBe(true);
    const str = run([{ type: 'show', state: 'streaming' }, { type: 'mic-level', levels: new Array(16).fill(1) }]);
    expect(str.bars9).toEqual(str.levels16.slice(0, 9));
    expect(reduce(str, { type: 'mic-level', levels: 'garbage' })).toBe(str);
  });

  it('follows the meeting and its mute', () => {
    const s = run([{ type: 'meeting-active', active: true }, { type: 'meeting-status', status: { sekunder: 5, mikrofon: 0, system: 0, dempet: false } }, { type: 'mute-pending', value: true }]);
    expect(s.mutePending).toBe(true);
    const confirmed = reduce(s, { type: 'muted', muted: true });
    expect(confirmed).toMatchObject({ mutePending: null, meeting: { sekunder: 5, dempet: true } });
    expect(reduce(confirmed, { type: 'meeting-active', active: false })).toMatchObject({ meetingActive: false, meeting: null });
    expect(reduce(confirmed, { type: 'meeting-status', status: null }).meetingActive).toBe(false);
  });

  it('takes only the known streaming phases and kinds', () => {
    const s = run([{ type: 'stream-phase', phase: 'working', kind: 'polishing' }]);
    expect(s).toMatchObject({ phase: 'working', workKind: 'polishing' });
    expect(reduce(s, { type: 'stream-phase', phase: 'bogus', kind: undefined })).toMatchObject({ phase: 'working', workKind: 'polishing' });
  });
});

describe('glass', () => {
  it.each([
    ['"black"', 'black'],
    ['"green"', 'green'],
    [null, 'green'],
    ['not json', 'green'],
  ])('reads the stored glass %s as %s', (raw, glass) => {
    expect(readGlass({ getItem: () => raw })).toBe(glass);
  });

  it('brightens the edge on dark themes', () => {
    expect(glassColours('green', false)).toEqual({ background: 'rgb(36, 57, 45)', edge: 'rgba(208, 245, 131, 0.18)' });
    expect(glassColours('green', true).edge).toBe('rgba(208, 245, 131, 0.26)');
    expect(glassColours('black', false)).toEqual({ background: 'rgb(8, 8, 8)', edge: 'rgba(255, 255, 255, 0.16)' });
    expect(glassColours('black', true).edge).toBe('rgba(255, 255, 255, 0.22)');
  });
});
