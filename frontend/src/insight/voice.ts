// "Your voice": the user's own word, phrase and day, and the word-list entry used most.
import type { DayWords } from '../stores/historySnapshot';
import { dateOf } from '../home/figures';
import type { KvislDictEntry } from '../theme/bindings/types.gen';

export const fillers = new Set('eh ehm eeh øh øhm hm hmm mhm mm liksom typ altså um uh uhm erm'.split(' '));

export const stopWords = new Set(
  (
    "og i jeg det at en ei et ett den til er som på de med han av ikke der så var meg seg men har om vi min mitt mi mine ha hadde hun nå over da ved fra du ut sin sitt sine dem oss opp man kan hans hennes hvor eller hva skal selv sjøl her alle vil bli ble blei blitt kunne inn når være vært kom noen noe ville dere deres kun ja etter ned skulle denne dette disse for deg si mot å meget hvorfor uten hvordan ingen din ditt dine blir samme hvilken hvilke sånn sånt inni mellom vår vårt våre hver hvert hvem hvis både bare enn fordi før mange også slik siden begge mer mest mye litt veldig helt godt bra nei ok okei hei takk kanskje jo vel sant må måtte la får få fikk går gå gikk gjør gjøre gjort sier sa sagt tror synes syns se ser ta tar tok gi gir ga komme kommer legge sette andre annen annet først sist nok ganske enda ennå igjen allerede dit hit hele alt hverandre egen eget egne én to tre eg ein eit ikkje dei deira deim ho henne hennar honom hjå korleis kva kvar kven kvifor me medan mykje no nokon noko nokre sidan so um upp vere vore verte vart dag dagen morgen kveld gang ganger ting tid uke uka år the a an and or but if then of in on with from by as is are was were be been being have has had do does did you he she it we they him us them my your his its our their this that these those there here what which who whom when where why how not yes can could will would shall should may might must just also very really about into out up down again all any some more most other such only own same than too now like get got okay yeah im it's i'm don't that's let let's one two"
  ).split(' '),
);

const phraseNoStart = new Set('og men eller så at som da and but or so that then'.split(' '));
const phraseNoEnd = new Set(
  'en ei et ett den det de å og men eller at som til på i med av for fra om over ved the a an to of and or but in on at for with from by as'.split(' '),
);

const sentenceBreak = /[.!?;:,\r\n()«»“”…"]+|\s[-–—]\s/u;
const wordRe = /[\p{L}\p{N}]+(?:['’][\p{L}]+)?/gu;

export interface Token {
  key: string;
  word: string;
  mid: boolean; // not the first word of its sentence
}

export function keyOf(word: string): string {
  return word.toLocaleLowerCase('nb').replace('’', "'");
}

export function sentences(text: string): Token[][] {
  return text
    .split(sentenceBreak)
    .map((s) => [...s.matchAll(wordRe)].map((m, i) => ({ key: keyOf(m[0]), word: m[0], mid: i > 0 })))
    .filter((s) => s.length > 0);
}

export function isContentWord(key: string): boolean {
  return [...key].length >= 3 && !/\p{N}/u.test(key) && !stopWords.has(key) && !fillers.has(key);
}

export function voiceTexts(rows: { text: string; corrected: string | null }[]): string[] {
  return rows.map((r) => (r.corrected ?? r.text).trim()).filter((t) => t !== '');
}

// The display form: the first form seen mid-sentence when it differs from the key (names keep
// their capital), else the key.
function displayForms(all: Token[][][]): Map<string, string> {
  const forms = new Map<string, string>();
  for (const text of all)
    for (const sentence of text)
      for (const token of sentence) if (token.mid && !forms.has(token.key) && token.word !== token.key) forms.set(token.key, token.word);
  return forms;
}

export interface VoiceFindings {
  word: { value: string; count: number } | null;
  phrase: { value: string; count: number } | null;
}

export function voiceFindings(texts: string[]): VoiceFindings {
  const all = texts.map(sentences);
  const forms = displayForms(all);
  const show = (key: string) => forms.get(key) ?? key;

  const counts = new Map<string, number>();
  for (const text of all) for (const s of text) for (const t of s) if (isContentWord(t.key)) counts.set(t.key, (counts.get(t.key) ?? 0) + 1);
  let word: VoiceFindings['word'] = null;
  for (const [key, count] of counts) {
    if (!word || count > word.count || (count === word.count && key.localeCompare(word.value, 'nb') < 0)) word = { value: key, count };
  }
  if (word && word.count < 3) word = null;
  if (word) word = { value: show(word.value), count: word.count };

  // Phrases: counted once per text; most texts, then longer, then first found.
  const phraseTexts = new Map<string, { keys: string[]; texts: number; order: number }>();
  let order = 0;
  for (const text of all) {
    const seen = new Set<string>();
    for (const s of text) {
      for (let start = 0; start < s.length; start++) {
        for (let len = 3; len <= 5 && start + len <= s.length; len++) {
          const run = s.slice(start, start + len).map((t) => t.key);
          if (run.some((k) => fillers.has(k))) continue;
          if (phraseNoStart.has(run[0]) || phraseNoEnd.has(run[run.length - 1])) continue;
          if (!run.some(isContentWord)) continue;
          const id = run.join(' ');
          if (seen.has(id)) continue;
          seen.add(id);
          const entry = phraseTexts.get(id);
          if (entry) entry.texts++;
          else phraseTexts.set(id, { keys: run, texts: 1, order: order++ });
        }
      }
    }
  }
  let best: { keys: string[]; texts: number; order: number } | null = null;
  for (const p of phraseTexts.values()) {
    if (
      !best ||
      p.texts > best.texts ||
      (p.texts === best.texts && p.keys.length > best.keys.length) ||
      (p.texts === best.texts && p.keys.length === best.keys.length && p.order < best.order)
    )
      best = p;
  }
  const phrase = best && best.texts >= 2 ? { value: best.keys.map(show).join(' '), count: best.texts } : null;
  return { word, phrase };
}

export type WordListEntry = Pick<KvislDictEntry, 'kind' | 'written'>;

export interface LearnedWord {
  written: string;
  uses: number;
}

// The word list keeps no count per entry, so an entry's uses are the times its written form
// stands in the texts: the same words in a row, letter case aside, across punctuation (so "Dr.
// Hansen" counts too).
export function learnedWord(entries: readonly WordListEntry[] | null, texts: readonly string[], appName: string): LearnedWord | null {
  const app = appName.toLocaleLowerCase();
  const candidates = (entries ?? [])
    .filter((e) => e.kind !== 'tekstbit' && e.written.toLocaleLowerCase() !== app)
    .map((e) => ({ written: e.written, keys: [...e.written.matchAll(wordRe)].map((m) => keyOf(m[0])), uses: 0 }))
    .filter((c) => c.keys.length > 0);
  if (candidates.length === 0) return null;
  const byFirst = new Map<string, typeof candidates>();
  for (const c of candidates) byFirst.set(c.keys[0], [...(byFirst.get(c.keys[0]) ?? []), c]);
  for (const text of texts) {
    const keys = [...text.matchAll(wordRe)].map((m) => keyOf(m[0]));
    keys.forEach((key, i) => {
      for (const c of byFirst.get(key) ?? []) if (c.keys.every((k, j) => keys[i + j] === k)) c.uses++;
    });
  }
  let best: LearnedWord | null = null;
  for (const c of candidates) if (!best || c.uses > best.uses) best = { written: c.written, uses: c.uses };
  return best && best.uses > 0 ? best : null;
}

// The weekday (0 = Sunday) with the highest average from the first active day on, when it stands out.
export function yourDay(u: DayWords[]): { weekday: number; average: number } | null {
  const first = u.findIndex((d) => d.words > 0);
  if (first < 0) return null;
  const days = u.slice(first);
  if (days.length < 14) return null;
  const sums = new Array(7).fill(0);
  const counts = new Array(7).fill(0);
  for (const d of days) {
    const wd = dateOf(d.day).getDay();
    sums[wd] += d.words;
    counts[wd]++;
  }
  const overall = days.reduce((s, d) => s + d.words, 0) / days.length;
  let best = -1;
  let bestAvg = 0;
  for (let wd = 0; wd < 7; wd++) {
    const avg = counts[wd] ? sums[wd] / counts[wd] : 0;
    if (best < 0 || avg > bestAvg) (best = wd), (bestAvg = avg);
  }
  return bestAvg > 0 && bestAvg >= 1.1 * overall ? { weekday: best, average: Math.round(bestAvg) } : null;
}
