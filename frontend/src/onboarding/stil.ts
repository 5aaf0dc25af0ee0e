// The style step's choices: the four kinds with their options, how they load, and how they are
// saved (through the style command, else as a patch of the product settings).
import type { TextStyle } from '../theme/bindings/types.gen';
import { tolerantInvoke } from '../theme/tolerant';
import { storageKeys, windowEvents } from '../main/storageKeys';
import { useKvislSettingsStore, type KvislPatch, type KvislSettings } from '../stores/kvislSettingsStore';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export type Style = TextStyle;
export type Kind = 'meldinger' | 'jobbchat' | 'epost' | 'ki_og_andre';
export type Choices = Record<Kind, Style>;

export const KINDS: { kind: Kind; texts: string; options: Style[] }[] = [
  { kind: 'meldinger', texts: 'meldinger', options: ['noytral', 'uformell', 'helt_uformell'] },
  { kind: 'jobbchat', texts: 'jobbchat', options: ['formell', 'noytral', 'uformell'] },
  { kind: 'epost', texts: 'epost', options: ['formell', 'noytral', 'uformell'] },
  { kind: 'ki_og_andre', texts: 'ki', options: ['formell', 'noytral', 'uformell'] },
];

export const WORD_MS = 28;

const STYLES: readonly string[] = ['formell', 'noytral', 'uformell', 'helt_uformell'];

export const NEUTRAL: Choices = { meldinger: 'noytral', jobbchat: 'noytral', epost: 'noytral', ki_og_andre: 'noytral' };

// A stored or answered record, each kind checked; a choice its kind does not offer shows as neutral.
export function readChoices(value: unknown): Choices | null {
  if (!value || typeof value !== 'object') return null;
  const record = value as Record<string, unknown>;
  const out = { ...NEUTRAL };
  for (const { kind, options } of KINDS) {
    const v = record[kind];
    if (typeof v !== 'string' || !STYLES.includes(v)) return null;
    out[kind] = (options as string[]).includes(v) ? (v as Style) : 'noytral';
  }
  return out;
}

function stored(): Choices | null {
  try {
    const raw = localStorage.getItem(storageKeys.slikSkriverDu);
    return raw ? readChoices(JSON.parse(raw)) : null;
  } catch {
    return null;
  }
}

export async function loadChoices(): Promise<Choices> {
  const answer = await tolerantInvoke(commands.getSlikSkriverDu());
  if (answer.ok) {
    const choices = readChoices(answer.data);
    if (choices) return choices;
  }
  return stored() ?? { ...NEUTRAL };
}

const soft = (s: Style, on: boolean): Style => (on && s === 'helt_uformell' ? 'uformell' : s);

// The product settings' text block as the style command would leave it. With `soften`, every
// "helt_uformell" becomes "uformell" (the retry after a refused patch).
export function fallbackPatch(c: Choices, soften: boolean): KvislPatch {
  const row = (s: Style) => ({ style: soft(s, soften) });
  return {
    text: {
      per_category: {
        meldinger: row(c.meldinger),
        jobbchat: row(c.jobbchat),
        chat: row(c.jobbchat),
        epost: row(c.epost),
        ki_og_terminal: row(soft(c.ki_og_andre, true)),
        dokument: row(c.ki_og_andre),
        annet: row(c.ki_og_andre),
      },
      slik_skriver_du_valgt: true,
    },
  };
}

async function patch(p: KvislPatch): Promise<boolean> {
  try {
    const block = await unwrap(commands.setKvislSettings(p));
    if (block && typeof block === 'object') useKvislSettingsStore.setState({ settings: block });
    return true;
  } catch (error) {
    console.error('Kvisla: could not save the style choices', error);
    return false;
  }
}

// Keeps a copy in the browser, then asks the back end; answers whether the back end took them.
export async function saveChoices(c: Choices): Promise<boolean> {
  try {
    localStorage.setItem(storageKeys.slikSkriverDu, JSON.stringify(c));
  } catch {
    // The back end's copy is the one that counts.
  }
  const answer = await tolerantInvoke(unwrap(commands.setSlikSkriverDu(c)));
  let ok = answer.ok;
  if (answer.ok && answer.data && typeof answer.data === 'object') useKvislSettingsStore.setState({ settings: answer.data });
  if (!ok) ok = (await patch(fallbackPatch(c, false))) || (await patch(fallbackPatch(c, true)));
  window.dispatchEvent(new Event(windowEvents.komIGangLes));
  return ok;
}
