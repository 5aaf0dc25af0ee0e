// The style page's rules that need no page: the row of an application kind with the older `chat`
// row as fallback, the patch a per-app choice makes, the polish card's size text and progress.

import type { Bokmalsform, CategoryOverride, CategoryOverrides, Chain, TextLevel, TextStyle } from '../theme/bindings/types.gen';
import type { MergePatch } from '../stores/kvislSettingsStore';

export type { Chain };
export type Level = TextLevel;
export type Style = TextStyle;
export type Form = Bokmalsform;
// The older `chat` row is read as a fallback, never offered.
export type StyleKind = Exclude<keyof CategoryOverrides, 'chat'>;

export type Kind = keyof CategoryOverrides;
// The rows as stored, or as a patch of them: a kind or a field may be left out.
export type CategoryRow = MergePatch<CategoryOverride>;
export type PerCategory = MergePatch<CategoryOverrides>;

export const appKinds: StyleKind[] = ['ki_og_terminal', 'epost', 'meldinger', 'jobbchat', 'dokument', 'annet'];
export const levels: Level[] = ['l1', 'l2', 'l3'];
export const styles: Style[] = ['formell', 'noytral', 'uformell'];
export const forms: Form[] = ['moderat', 'som_du_snakker'];

// The choices of the per-app select; "default" clears the row's style.
export function styleChoices(kind: StyleKind): Array<Style | 'default'> {
  return kind === 'meldinger' ? ['default', 'noytral', 'uformell', 'helt_uformell'] : ['default', 'formell', 'noytral', 'uformell'];
}

const chatKinds = new Set<Kind>(['meldinger', 'jobbchat']);

function hasValue(row: CategoryRow | null | undefined): row is CategoryRow {
  return !!row && (row.level != null || row.style != null || row.small_numbers_as_words != null);
}

// The kind's row; the two chats take each field they lack from the older `chat` row, or that row
// whole when they have none.
export function rowFor(perCategory: PerCategory | null | undefined, kind: Kind): CategoryRow {
  const own = perCategory?.[kind] ?? null;
  if (!chatKinds.has(kind)) return own ?? {};
  const chat = perCategory?.chat ?? null;
  if (!own) return chat ?? {};
  return {
    level: own.level ?? chat?.level ?? null,
    style: own.style ?? chat?.style ?? null,
    small_numbers_as_words: own.small_numbers_as_words ?? chat?.small_numbers_as_words ?? null,
  };
}

// Whether the rows are still in the older layout: no row of the two chats, only `chat`. A store
// writes every row, so rows without any value count as missing.
export function olderChatLayout(perCategory: PerCategory | null | undefined): boolean {
  if (!perCategory || !('meldinger' in perCategory)) return true;
  return !hasValue(perCategory.meldinger) && !hasValue(perCategory.jobbchat) && perCategory.chat?.style != null;
}

// The `per_category` patch of a per-app choice (null: as standard), keeping the older `chat` row
// in step with the two chats.
export function perCategoryPatch(perCategory: PerCategory | null | undefined, kind: StyleKind, style: Style | null): PerCategory {
  const patch: PerCategory = { [kind]: { style } };
  if (!chatKinds.has(kind)) return patch;
  if (olderChatLayout(perCategory)) {
    patch.chat = { style: style === 'helt_uformell' ? 'uformell' : style };
    return patch;
  }
  const chatStyle = perCategory?.chat?.style ?? null;
  if (style === null && chatStyle !== null) {
    patch.chat = { style: null };
    const other: Kind = kind === 'meldinger' ? 'jobbchat' : 'meldinger';
    if (perCategory?.[other]?.style == null) patch[other] = { style: chatStyle };
  }
  return patch;
}

// "4,7 GB": gigabytes with one decimal and a decimal comma, in every language.
export function gigabytes(bytes: number): string {
  return (bytes / 1e9).toFixed(1).replace('.', ',') + ' GB';
}

export interface ProgressPayload {
  downloaded?: unknown;
  total?: unknown;
  helhet?: unknown;
}

// The share a progress payload gives for the chain in effect, capped at 1; null for a payload of
// the other chain or one without figures.
export function progressFor(payload: ProgressPayload | null | undefined, chain: Chain | null): number | null {
  if (!payload) return null;
  if (typeof payload.helhet === 'boolean' && payload.helhet !== (chain === 'helhet')) return null;
  const downloaded = Number(payload.downloaded);
  const total = Number(payload.total);
  if (!Number.isFinite(downloaded) || !Number.isFinite(total) || total <= 0) return null;
  return Math.min(1, Math.max(0, downloaded / total));
}

// "42 %" in the page's number format.
export function percentText(share: number, language: string): string {
  const locale = language.toLowerCase().startsWith('en') ? 'en' : 'nb-NO';
  return new Intl.NumberFormat(locale, { style: 'percent', maximumFractionDigits: 0 }).format(share);
}

// The next option of a radio group for an arrow key, wrapping around; null for other keys.
export function arrowStep<T>(options: readonly T[], current: T | null, key: string): T | null {
  const step = key === 'ArrowRight' || key === 'ArrowDown' ? 1 : key === 'ArrowLeft' || key === 'ArrowUp' ? -1 : 0;
  if (step === 0 || options.length === 0) return null;
  const at = current === null ? -1 : options.indexOf(current);
  if (at < 0) return options[step > 0 ? 0 : options.length - 1];
  return options[(at + step + options.length) % options.length];
}
