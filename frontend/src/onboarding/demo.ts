// The welcome step's looping demonstration: a spoken sentence appears word by word while the pill
// listens, the pill writes, then the written sentence appears while the words it dropped are
// struck through.

export type DemoPhase = 'listening' | 'writing' | 'inserted';

export interface DemoFrame {
  phase: DemoPhase;
  // How many tokens (words and the spaces between them) of each sentence show.
  said: number;
  out: number;
  ms: number;
  fade: boolean;
}

export const LEAD_MS = 400;
export const SAID_WORD_MS = 200;
export const WRITING_STEPS = 6;
export const WRITING_MS = 120;
export const OUT_WORD_MS = 90;
export const HOLD_STEPS = 22;
export const HOLD_MS = 120;
const FADE_LAST = 4;

// Words and the white space between them, in order.
export function tokens(text: string): string[] {
  return text.split(/(\s+)/).filter((t) => t !== '');
}

const isSpace = (t: string) => /^\s+$/.test(t);

export function demoSchedule(said: string, out: string): DemoFrame[] {
  const s = tokens(said);
  const o = tokens(out);
  const frames: DemoFrame[] = [{ phase: 'listening', said: 0, out: 0, ms: LEAD_MS, fade: true }];
  s.forEach((t, i) => frames.push({ phase: 'listening', said: i + 1, out: 0, ms: isSpace(t) ? 0 : SAID_WORD_MS, fade: false }));
  for (let i = 0; i < WRITING_STEPS; i++) frames.push({ phase: 'writing', said: s.length, out: 0, ms: WRITING_MS, fade: false });
  o.forEach((t, i) => frames.push({ phase: 'inserted', said: s.length, out: i + 1, ms: isSpace(t) ? 0 : OUT_WORD_MS, fade: false }));
  for (let i = 0; i < HOLD_STEPS; i++)
    frames.push({ phase: 'inserted', said: s.length, out: o.length, ms: HOLD_MS, fade: i >= HOLD_STEPS - FADE_LAST });
  return frames;
}

// The still frame shown under reduced motion: everything written, nothing fading.
export function finalFrame(said: string, out: string): DemoFrame {
  return { phase: 'inserted', said: tokens(said).length, out: tokens(out).length, ms: 0, fade: false };
}

const bare = (word: string) => word.toLocaleLowerCase('nb').replace(/[^\p{L}\p{N}]/gu, '');

// For each token of the spoken sentence: whether the written one dropped it (a longest common
// subsequence of the words, compared without case and punctuation). Spaces are never dropped.
export function droppedWords(said: string, out: string): boolean[] {
  const s = tokens(said);
  const words = s.map((t, i) => ({ i, w: bare(t) })).filter((x) => !isSpace(s[x.i]) && x.w !== '');
  const kept = tokens(out)
    .filter((t) => !isSpace(t))
    .map(bare)
    .filter(Boolean);
  const n = words.length;
  const m = kept.length;
  const table: number[][] = Array.from({ length: n + 1 }, () => new Array<number>(m + 1).fill(0));
  for (let a = n - 1; a >= 0; a--)
    for (let b = m - 1; b >= 0; b--)
      table[a][b] = words[a].w === kept[b] ? table[a + 1][b + 1] + 1 : Math.max(table[a + 1][b], table[a][b + 1]);
  const dropped = s.map(() => false);
  let a = 0;
  let b = 0;
  while (a < n) {
    if (b < m && words[a].w === kept[b]) {
      a++;
      b++;
    } else if (b < m && table[a][b + 1] > table[a + 1][b]) {
      b++;
    } else {
      dropped[words[a].i] = true;
      a++;
    }
  }
  return dropped;
}
