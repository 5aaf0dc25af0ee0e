// The advanced page's rules that do not depend on the page's look: shown values, what a choice
// saves, the text cleaning of the word list, sizes, and the release-note pick.
import type { Platform } from '../lib/platform';
import type { SettingWrite } from '../stores/settingsStore';
import type { AutoSubmitKey, AvailableAccelerators } from '../theme/bindings/types.gen';

// ---- languages

// The selected-language row's shown value; the stored value itself is never changed by this.
export function shownLanguage(stored: string, spoken: readonly string[], supported: readonly string[], detects: boolean): string {
  const v = stored || 'auto';
  if (supported.length === 0) return v;
  if (v !== 'auto' && supported.includes(v)) return v;
  if (detects) return 'auto';
  if (spoken.length === 1 && supported.includes(spoken[0])) return spoken[0];
  if (supported.includes('en')) return 'en';
  return supported[0];
}

// The spoken-language choices: with nothing chosen, the first system suggestion leads.
export function spokenChoices(chosen: readonly string[], catalogue: readonly string[], suggestions: readonly string[]): string[] {
  const open = catalogue.filter((code) => !chosen.includes(code));
  if (chosen.length > 0) return open;
  const first = suggestions.find((code) => open.includes(code));
  return first ? [first, ...open.filter((code) => code !== first)] : open;
}

// ---- auto submit

export type AutoSubmitChoice = 'off' | 'enter' | 'ctrl_enter' | 'cmd_enter';

export function shownAutoSubmit(enabled: unknown, key: unknown): string {
  return enabled === true ? (typeof key === 'string' && key ? key : 'enter') : 'off';
}

// The writes a choice makes, in order.
export function autoSubmitWrites(choice: string, enabled: unknown): SettingWrite[] {
  if (choice === 'off') return [['auto_submit', false]];
  const writes: SettingWrite[] = [['auto_submit_key', choice as AutoSubmitKey]];
  if (enabled !== true) writes.push(['auto_submit', true]);
  return writes;
}

// ---- custom words

export const MAX_CUSTOM_WORD = 50;

export function cleanCustomWord(text: string): string {
  return text.replace(/[<>"']/g, '').replace(/\s+/g, ' ').trim();
}

export type AddWord = { kind: 'saved'; words: string[] } | { kind: 'duplicate'; word: string } | { kind: 'invalid' };

export function addCustomWord(words: readonly string[], input: string): AddWord {
  const word = cleanCustomWord(input);
  if (!word || [...word].length > MAX_CUSTOM_WORD) return { kind: 'invalid' };
  if (words.includes(word)) return { kind: 'duplicate', word };
  return { kind: 'saved', words: [...words, word] };
}

// ---- history limit

// A whole number of 0 or more, else nothing to save.
export function historyLimitOf(text: string): number | null {
  if (!/^\s*\d+\s*$/.test(text)) return null;
  const n = Number.parseInt(text, 10);
  return Number.isSafeInteger(n) && n >= 0 ? n : null;
}

// ---- accelerators

export type Accelerators = AvailableAccelerators;

export function memoryText(mb: number): string {
  return mb >= 1024 ? `${(mb / 1024).toFixed(1)} GB` : `${mb} MB`;
}

export function acceleratorOptions(a: Accelerators): Array<{ value: string; label: string; labelKey?: string }> {
  const options: Array<{ value: string; label: string; labelKey?: string }> = [];
  if (a.transcribe.includes('auto')) options.push({ value: 'auto', label: '', labelKey: 'settings.advanced.acceleration.gpuDevice.auto' });
  if (a.transcribe.includes('gpu'))
    for (const d of a.gpu_devices) options.push({ value: `gpu:${d.id}`, label: `${d.name} (${memoryText(d.total_vram_mb)})` });
  if (a.transcribe.includes('cpu')) options.push({ value: 'cpu', label: 'CPU' });
  return options;
}

export function acceleratorChoice(accelerator: unknown, device: unknown, options: ReadonlyArray<{ value: string }>): string {
  let choice = 'auto';
  if (accelerator === 'cpu') choice = 'cpu';
  else if (accelerator === 'gpu' && device !== null && device !== undefined && device !== '') choice = `gpu:${device}`;
  if (options.length > 0 && !options.some((o) => o.value === choice)) return options[0].value;
  return choice;
}

// The device is always written before the accelerator.
export function acceleratorWrites(choice: string): SettingWrite[] {
  if (choice === 'cpu') return [['transcribe_gpu_device', null], ['transcribe_accelerator', 'cpu']];
  if (choice.startsWith('gpu:')) {
    // The device selector travels as text, digits or not: the setter takes text or null.
    return [['transcribe_gpu_device', choice.slice(4)], ['transcribe_accelerator', 'gpu']];
  }
  return [['transcribe_gpu_device', null], ['transcribe_accelerator', 'auto']];
}

// ---- paste methods

export function pasteMethods(platform: Platform, current: unknown): Array<{ value: string; labelKey: string; disabled?: boolean }> {
  const list: Array<{ value: string; labelKey: string; disabled?: boolean }> = [
    { value: 'ctrl_v', labelKey: 'settings.advanced.pasteMethod.options.clipboard' },
  ];
  if (platform !== 'macos') list.push({ value: 'direct', labelKey: 'settings.advanced.pasteMethod.options.direct' });
  else if (current === 'direct') list.push({ value: 'direct', labelKey: 'settings.advanced.pasteMethod.options.direct', disabled: true });
  list.push({ value: 'none', labelKey: 'settings.advanced.pasteMethod.options.none' });
  if (platform !== 'macos') {
    list.push({ value: 'ctrl_shift_v', labelKey: 'settings.advanced.pasteMethod.options.clipboardCtrlShiftV' });
    list.push({ value: 'shift_insert', labelKey: 'settings.advanced.pasteMethod.options.clipboardShiftInsert' });
  }
  if (platform === 'linux') list.push({ value: 'external_script', labelKey: 'settings.advanced.pasteMethod.options.externalScript' });
  return list;
}

// ---- release notes

const versionHead = /^(\d+)\.(\d+)\.(\d+)/;

function versionParts(text: string): [number, number, number] | null {
  const m = versionHead.exec(text.trim().replace(/^[vV]/, ''));
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
}

export function isVersion(text: unknown): boolean {
  return typeof text === 'string' && versionParts(text) !== null;
}

// Text without a version compares as equal to anything.
export function compareVersions(a: string, b: string): number {
  const x = versionParts(a);
  const y = versionParts(b);
  if (!x || !y) return 0;
  for (let i = 0; i < 3; i++) if (x[i] !== y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

// The note for the running version and the last one seen: the highest not above the running
// version and, when one was seen, above it.
export function noteToShow(versions: readonly string[], running: string, lastSeen: unknown): string | null {
  if (!isVersion(running)) return null;
  const seen = typeof lastSeen === 'string' && isVersion(lastSeen) ? lastSeen : null;
  let best: string | null = null;
  for (const v of versions) {
    if (!isVersion(v) || compareVersions(v, running) > 0) continue;
    if (seen && compareVersions(v, seen) <= 0) continue;
    if (!best || compareVersions(v, best) > 0) best = v;
  }
  return best;
}

export function newestNote(versions: readonly string[]): string | null {
  let best: string | null = null;
  for (const v of versions) if (isVersion(v) && (!best || compareVersions(v, best) > 0)) best = v;
  return best;
}

// Links open only for web and mail addresses; pictures only from the notes' own folder.
export function noteLinkAllowed(href: string | undefined): href is string {
  return typeof href === 'string' && /^(https?:|mailto:)/i.test(href.trim());
}
export function noteImageAllowed(src: string | undefined): boolean {
  return typeof src === 'string' && src.startsWith('/release-notes/') && !src.includes('\\') && !src.includes('..');
}

// ---- live logs

export const LOG_CAP = 1000;
export const LOG_TICK_MS = 250;
export const STUCK_PX = 24;

export function levelTag(level: unknown): string {
  return ({ 1: 'TRACE', 2: 'DEBUG', 3: 'INFO', 4: 'WARN', 5: 'ERROR' } as Record<number, string>)[level as number] ?? 'LOG';
}

export function capped<T>(list: T[], cap = LOG_CAP): T[] {
  return list.length > cap ? list.slice(list.length - cap) : list;
}

export function clockText(date: Date): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;
}

// ---- the footer

export function clampPercent(p: unknown): number {
  const n = typeof p === 'number' && Number.isFinite(p) ? p : 0;
  return Math.round(Math.min(100, Math.max(0, n)));
}

export function speedText(bytesPerSec: unknown): string | null {
  return typeof bytesPerSec === 'number' && bytesPerSec > 0 ? `${(bytesPerSec / 1048576).toFixed(1)}MB/s` : null;
}
