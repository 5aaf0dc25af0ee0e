// The settings page's rules that do not need the page: section names, retention, the volume
// commit, the assistants' texts and the history fallback of delete-all.
import { settingsSections, type SettingsSection } from '../main/routes';
import type { SnapshotEntry } from '../stores/historySnapshot';
import type { HistoryEntry, HistoryRetention, PaginatedHistory } from '../theme/bindings/types.gen';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export const sectionAliases: Record<string, SettingsSection> = {
  lyd: 'snakk',
  pillen: 'snakk',
  appen: 'generelt',
  om: 'generelt',
  kalender: 'koblinger',
  'ki-apper': 'koblinger',
};

export function resolveSection(name: string | null | undefined): SettingsSection | null {
  if (!name) return null;
  if ((settingsSections as readonly string[]).includes(name)) return name as SettingsSection;
  return Object.hasOwn(sectionAliases, name) ? sectionAliases[name] : null;
}

// The name after "#/innstillinger/", whatever it is.
export function sectionNameInHash(hash: string): string | null {
  const m = /^#\/?innstillinger\/([^/?#]+)/.exec(hash);
  return m ? decodeURIComponent(m[1]) : null;
}

export type Retention = HistoryRetention;
export const retentions: readonly Retention[] = ['hours24', 'days7', 'days30', 'dont_keep'];

export const retentionSeconds: Record<Retention, number> = {
  hours24: 86_400,
  days7: 604_800,
  days30: 2_592_000,
  dont_keep: 0,
};

export function normaliseRetention(value: unknown): Retention {
  const text = typeof value === 'string' ? value.replace(/_(?=\d)/g, '') : '';
  return (retentions as readonly string[]).includes(text) ? (text as Retention) : 'days7';
}

// The question to ask before a shorter retention removes plain old entries, or null to store at once.
export function retentionQuestion(current: unknown, next: Retention, history: readonly SnapshotEntry[], nowSeconds: number): string | null {
  const from = normaliseRetention(current);
  if (retentionSeconds[next] >= retentionSeconds[from]) return null;
  const cutoff = nowSeconds - retentionSeconds[next];
  const loses = history.some((e) => e.timestamp < cutoff && !e.saved && e.corrected === null);
  if (!loses) return null;
  if (next === 'dont_keep') return 'kvisl_settings.innstillinger.keepAskNone';
  if (next === 'hours24') return 'kvisl_settings.innstillinger.keepAsk24';
  return 'kvisl_settings.innstillinger.keepAsk7';
}

export const VOLUME_KEY_DELAY_MS = 250;

// The volume slider moves freely; the value is stored on release, on blur, or a moment after
// the last key, and then the start sound plays so that the user hears the level.
export class VolumeCommit {
  private committed: number;
  private value: number;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    initial: number,
    private save: (v: number) => unknown,
    private play: () => unknown,
  ) {
    this.committed = initial;
    this.value = initial;
  }

  input(v: number): void {
    this.value = v;
  }

  // A change from outside (another window) while the user is not dragging.
  follow(v: number): boolean {
    if (this.timer !== null || this.value !== this.committed) return false;
    this.value = v;
    this.committed = v;
    return true;
  }

  keyUp(): void {
    this.cancelTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      this.commit();
    }, VOLUME_KEY_DELAY_MS);
  }

  commit(): void {
    this.cancelTimer();
    if (this.value !== this.committed) {
      this.committed = this.value;
      this.save(this.value);
    }
    this.play();
  }

  dispose(): void {
    this.cancelTimer();
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

export const mcpErrorCodes = [
  'ingen_claude',
  'ugyldig_fil',
  'lag_claude_fila',
  'skrivefeil',
  'flytt_appen',
  'ikke_innlogget',
  'nett',
  'server',
  'innlogging',
] as const;

// An error is its code word, then, after ": ", what the back end says went wrong where it knows
// more (a write error, a link to nothing).
function splitError(code: unknown): [string, string | null] {
  const text = typeof code === 'string' ? code : '';
  const cut = text.indexOf(': ');
  return cut < 0 ? [text, null] : [text.slice(0, cut), text.slice(cut + 2)];
}

export function mcpErrorKey(code: unknown): string {
  const [word] = splitError(code);
  return 'kvisl_mcp.feil.' + ((mcpErrorCodes as readonly string[]).includes(word) ? word : 'ukjent');
}

export function mcpErrorReason(code: unknown): string | null {
  const [word, reason] = splitError(code);
  return (mcpErrorCodes as readonly string[]).includes(word) ? reason : null;
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

// The last-sync line: the time today, or the day and long month before.
export function lastSyncText(sistMs: number, antall: number, now: Date, language: string): { key: string; values: Record<string, unknown> } {
  const when = new Date(sistMs);
  const tid = `${String(when.getHours()).padStart(2, '0')}:${String(when.getMinutes()).padStart(2, '0')}`;
  if (sameDay(when, now)) return { key: 'kvisl_mcp.synket', values: { tid, count: antall } };
  const dato = new Intl.DateTimeFormat(language, { day: 'numeric', month: 'long' }).format(when);
  return { key: 'kvisl_mcp.synketDag', values: { dato, tid, count: antall } };
}

// Shown only when the address belongs to the product's domain or one of its subdomains.
export function trustedAddress(url: unknown, domain: string): boolean {
  if (typeof url !== 'string' || !domain) return false;
  try {
    const host = new URL(url).hostname.toLowerCase();
    const d = domain.toLowerCase();
    return host === d || host.endsWith('.' + d);
  } catch {
    return false;
  }
}

// The assistant's page that adds a custom connector with the given address.
export function connectorPage(base: string, url: string): string {
  return (
    base +
    '?modal=add-custom-connector&connectorName=Kvisla&connectorUrl=' +
    encodeURIComponent(url)
  );
}

export const FEEDBACK_MAX = 5_000;
export const CONTACT_MAX = 200;

export function feedbackSendable(message: string): boolean {
  return message.trim() !== '';
}

export function feedbackErrorKey(code: unknown): string {
  const text = typeof code === 'string' ? code : '';
  return 'kvisl_tilbakemelding.feil.' + (['nett', 'grense', 'avvist'].includes(text) ? text : 'server');
}

export function deleteAccountAnswerKey(code: string | null): string {
  if (code === null || code === 'keychain') return 'kvisl_konto.delete.deleted';
  if (code === 'network') return 'kvisl_konto.errors.network';
  return 'kvisl_konto.delete.failed';
}

// The three history calls a clear needs, each rejecting with the back end's error.
export interface HistoryCalls {
  clear(): Promise<unknown>;
  page(limit: number): Promise<PaginatedHistory | null>;
  remove(id: number): Promise<unknown>;
}

export const historyCalls: HistoryCalls = {
  clear: () => unwrap(commands.kvislHistoryClear()),
  page: (limit) => unwrap(commands.getHistoryEntries(null, limit)),
  remove: (id) => unwrap(commands.deleteHistoryEntry(id)),
};

const CLEAR_ROUNDS = 50;
const CLEAR_PAGE = 100;

async function historyIsEmpty(calls: HistoryCalls): Promise<boolean> {
  try {
    const page = await calls.page(1);
    return Array.isArray(page?.entries) && page.entries.length === 0;
  } catch {
    return false;
  }
}

// Deletes every history entry: the one-call clear, or else entry by entry (newest 100 at a time,
// 50 rounds at most, stopping at the first failure). Success only when a final read finds none.
export async function clearAllHistory(calls: HistoryCalls = historyCalls): Promise<boolean> {
  let cleared = false;
  try {
    await calls.clear();
    cleared = true;
  } catch {
    cleared = false;
  }
  if (!cleared) {
    rounds: for (let round = 0; round < CLEAR_ROUNDS; round++) {
      let entries: HistoryEntry[];
      try {
        const page = await calls.page(CLEAR_PAGE);
        entries = Array.isArray(page?.entries) ? page.entries : [];
      } catch {
        break;
      }
      if (entries.length === 0) break;
      for (const e of entries) {
        try {
          await calls.remove(e.id);
        } catch {
          break rounds;
        }
      }
    }
  }
  return historyIsEmpty(calls);
}
