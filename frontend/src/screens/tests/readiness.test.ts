// @vitest-environment node

import { describe, expect, it } from 'vitest';
import { badgeTone, nextModelState, readiness, type ReadinessInput } from '../readiness';

const base: ReadinessInput = {
  micDenied: false,
  sky: { i_bruk: false, lokal_klar: true, valgt: null },
  signedIn: true,
  online: true,
  modelState: 'klar',
  currentModel: '',
  downloading: [],
  verifying: [],
  progress: {},
};
const covering = { i_bruk: true, lokal_klar: false, valgt: null };

describe('readiness badge state', () => {
  it.each<[string, Partial<ReadinessInput>, ReturnType<typeof readiness>]>([
    ['all well', {}, null],
    ['microphone denied wins over everything', { micDenied: true, modelState: 'feil' }, { kind: 'tillatelse', mangler: 'mikrofon' }],
    ['cloud in use while signed out', { sky: covering, signedIn: false }, { kind: 'sky', grunn: 'konto' }],
    ['cloud in use while offline', { sky: covering, online: false }, { kind: 'sky', grunn: 'nett' }],
    ['a load failure while the cloud covers raises nothing', { sky: covering, modelState: 'feil' }, null],
    ['a load failure without the cloud', { modelState: 'feil' }, { kind: 'feil' }],
    ['loading while the cloud covers', { sky: covering, modelState: 'laster' }, null],
    ['loading', { modelState: 'laster' }, { kind: 'laster' }],
    ['unknown cloud status does not cover', { sky: null, modelState: 'feil' }, { kind: 'feil' }],
    [
      'downloads at 10 %, 20 % and unknown show no percentage',
      { downloading: ['a', 'b', 'c'], progress: { a: { model_id: 'a', percentage: 10 }, b: { model_id: 'b', percentage: 20 } } },
      { kind: 'laster_ned', percent: null },
    ],
    [
      'a verifying model counts 99 %',
      { verifying: ['a'], downloading: ['b'], progress: { b: { model_id: 'b', percentage: 50 } } },
      { kind: 'laster_ned', percent: 74 },
    ],
    [
      'only the selected model counts when one is selected',
      { currentModel: 'b', downloading: ['a', 'b'], progress: { b: { model_id: 'b', percentage: 33.9 } } },
      { kind: 'laster_ned', percent: 33 },
    ],
    ['downloads of other models are ignored', { currentModel: 'c', downloading: ['a'] }, null],
    ['a finished download not yet cleared stays below 100', { progress: { a: { model_id: 'a', percentage: 100 } } }, { kind: 'laster_ned', percent: 99 }],
  ])('%s', (_, patch, expected) => {
    expect(readiness({ ...base, ...patch })).toEqual(expected);
  });

  it.each([
    [true, { kind: 'feil' } as const, 'mote'],
    [false, { kind: 'laster_ned', percent: 5 } as const, 'venter'],
    [false, { kind: 'laster' } as const, 'venter'],
    [false, { kind: 'sky', grunn: 'nett' } as const, 'feil'],
    [false, null, null],
  ])('meeting %s with %j gives the tone %s', (meeting, state, tone) => {
    expect(badgeTone(meeting, state)).toBe(tone);
  });

  it('follows the model events', () => {
    expect(['loading_started', 'loading_failed', 'loading_completed', 'unloaded', 'other'].map((e) => nextModelState('ukjent', e))).toEqual([
      'laster', 'feil', 'klar', 'klar', 'ukjent',
    ]);
  });
});
