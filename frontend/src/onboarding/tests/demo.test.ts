// @vitest-environment node

import { describe, expect, it } from 'vitest';
import { demoSchedule, droppedWords, finalFrame, tokens } from '../demo';

describe('welcome demonstration', () => {
  it('follows the timings: lead, words, writing, output, hold', () => {
    const frames = demoSchedule('ehm, to ord', 'To ord.');
    expect(frames.map((f) => [f.phase, f.ms])).toEqual([
      ['listening', 400],
      ['listening', 200],
      ['listening', 0],
      ['listening', 200],
      ['listening', 0],
      ['listening', 200],
      ...Array(6).fill(['writing', 120]),
      ['inserted', 90],
      ['inserted', 0],
      ['inserted', 90],
      ...Array(22).fill(['inserted', 120]),
    ]);
    // The texts fade in the first step and the last four.
    const fading = frames.map((f, i) => (f.fade ? i : -1)).filter((i) => i >= 0);
    expect(fading).toEqual([0, frames.length - 4, frames.length - 3, frames.length - 2, frames.length - 1]);
    expect(frames.at(-1)).toMatchObject({ said: 5, out: 3 });
    const total = frames.reduce((sum, f) => sum + f.ms, 0);
    expect(total).toBe(400 + 3 * 200 + 6 * 120 + 2 * 90 + 22 * 120);
  });

  it('keeps the final frame still under reduced motion', () => {
    expect(finalFrame('a b', 'a')).toEqual({ phase: 'inserted', said: 3, out: 1, ms: 0, fade: false });
  });

  it.each([
    ['fillers and a repeat are struck', 'ehm, kan vi flytte møtet til torsdag, altså klokka ti', 'Kan vi flytte møtet til torsdag klokka ti?', ['ehm,', 'altså']],
    ['nothing dropped', 'Hei du', 'Hei, du.', []],
    ['a repeated word counts once', 'jeg jeg kommer', 'Jeg kommer', ['jeg']],
    ['everything dropped', 'ehm øh', 'Ja.', ['ehm', 'øh']],
  ])('%s', (_, said, out, struck) => {
    const t = tokens(said);
    const dropped = droppedWords(said, out);
    expect(t.filter((_, i) => dropped[i])).toEqual(struck);
    // Spaces are never struck through.
    expect(t.every((w, i) => !(/^\s+$/.test(w) && dropped[i]))).toBe(true);
  });
});
