// A binding's parts as key caps, named as the platform the page reports names them.
import type { Platform } from './platform';

const modifiers: Record<string, { pc: string; mac: string }> = {
  alt: { pc: 'Alt', mac: '⌥' },
  option: { pc: 'Alt', mac: '⌥' },
  ctrl: { pc: 'Ctrl', mac: '⌃' },
  control: { pc: 'Ctrl', mac: '⌃' },
  shift: { pc: 'Shift', mac: '⇧' },
  super: { pc: 'Win', mac: '⌘' },
  meta: { pc: 'Win', mac: '⌘' },
  command: { pc: 'Win', mac: '⌘' },
  cmd: { pc: 'Win', mac: '⌘' },
  win: { pc: 'Win', mac: '⌘' },
  windows: { pc: 'Win', mac: '⌘' },
};

function capOf(part: string, platform: Platform): string {
  const modifier = modifiers[part.toLowerCase()];
  if (modifier) return platform === 'macos' ? modifier.mac : modifier.pc;
  if (part === 'fn') return part;
  if ([...part].length === 1 || /^f\d{1,2}$/i.test(part)) return part.toUpperCase();
  return part.replace(/(^|\s)(\S)/g, (_, space: string, first: string) => space + first.toUpperCase());
}

export function keycaps(binding: string, platform: Platform): string[] {
  return binding
    .split('+')
    .filter(Boolean)
    .map((part) => capOf(part, platform));
}
