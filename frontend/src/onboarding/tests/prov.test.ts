// @vitest-environment node

import { describe, expect, it } from 'vitest';
import { formatWait, initialTry, tryReducer, type TryEvent, type TryState } from '../prov';

const run = (events: TryEvent[], from: TryState = initialTry) => events.reduce(tryReducer, from);
const complete = (outcome: string, focused = true): TryEvent => ({ type: 'complete', outcome, raw: 'hei du', text: 'Hei du.', wait: 1.24, focused });

describe('the try step', () => {
  it.each([
    ['typed into the field', [complete('typed')], { kind: 'typed', said: 'hei du', written: 'Hei du.', wait: 1.24 }],
    ['typed elsewhere is outside', [complete('typed', false)], { kind: 'outside' }],
    ['silent', [complete('silent')], { kind: 'nothing' }],
    ['empty', [complete('empty')], { kind: 'nothing' }],
    ['failed with a card not written', [{ type: 'sky-kort', grunn: 'nett', skrevet: false }, complete('failed')], { kind: 'failed', card: 'nett' }],
    ['failed with a card that was written', [{ type: 'sky-kort', grunn: 'nett', skrevet: true }, complete('failed')], { kind: 'failed', card: null }],
    ['a new take forgets the card', [{ type: 'sky-kort', grunn: 'nett', skrevet: false }, { type: 'state', phase: 'started' }, complete('failed')], { kind: 'failed', card: null }],
  ] as const)('%s', (_, events, result) => {
    const s = run(events as unknown as TryEvent[]);
    expect(s.result).toEqual(result);
    expect(s.activity).toBe('idle');
  });

  it.each([
    ['started', 'listening'],
    ['locked', 'locked'],
    ['stopped', 'writing'],
    ['cancelled', 'idle'],
  ])('the phase %s shows %s', (phase, activity) => {
    expect(run([{ type: 'state', phase }]).activity).toBe(activity);
  });

  it('counts an error as a started dictation, which ends the key hint', () => {
    expect(run([{ type: 'recording-error' }]).started).toBe(true);
  });

  it.each([
    [1.24, 'nb', '1,2 s'],
    [1.25, 'en', '1.3 s'],
    [0, 'nb', '0,0 s'],
  ])('the wait %s in %s', (seconds, lang, text) => {
    expect(formatWait(seconds, lang)).toBe(text);
  });
});
