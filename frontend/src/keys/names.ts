// Key names as the shortcut back ends spell them, taken from a page key event, and the rules a
// captured combination must meet before it is saved.
import type { Platform } from '../lib/platform';

export interface PageKey {
  code?: string;
  key?: string;
  keyCode?: number;
}

export const MODIFIER_NAMES: readonly string[] = [
  'ctrl', 'control', 'shift', 'alt', 'option', 'meta', 'command', 'cmd', 'super', 'win', 'windows', 'fn',
];

export function isModifierName(name: string): boolean {
  return MODIFIER_NAMES.includes(name);
}

const byCode: Record<string, string> = {
  CapsLock: 'capslock', Tab: 'tab', Enter: 'enter', Space: 'space', Backspace: 'backspace',
  Delete: 'delete', Escape: 'esc', ArrowUp: 'up', ArrowDown: 'down', ArrowLeft: 'left',
  ArrowRight: 'right', Home: 'home', End: 'end', PageUp: 'pageup', PageDown: 'pagedown',
  Insert: 'insert', PrintScreen: 'printscreen', ScrollLock: 'scrolllock', Pause: 'pause',
  ContextMenu: 'menu', NumpadMultiply: 'numpad *', NumpadAdd: 'numpad +', NumpadSubtract: 'numpad -',
  NumpadDecimal: 'numpad .', NumpadDivide: 'numpad /', NumLock: 'numlock', Semicolon: ';',
  Equal: '=', Comma: ',', Minus: '-', Period: '.', Slash: '/', Backquote: '`', BracketLeft: '[',
  Backslash: '\\', BracketRight: ']', Quote: "'",
};

const byKeyValue: Record<string, string> = {
  ArrowUp: 'up', ArrowDown: 'down', ArrowLeft: 'left', ArrowRight: 'right', Escape: 'esc', ' ': 'space',
};

function nameOfCode(code: string, platform: Platform): string {
  const fKey = /^F(\d{1,2})$/.exec(code);
  if (fKey) return 'f' + fKey[1];
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1].toLowerCase();
  const digit = /^Digit(\d)$/.exec(code);
  if (digit) return digit[1];
  const pad = /^Numpad(\d)$/.exec(code);
  if (pad) return 'numpad' + pad[1];
  if (/^Shift(Left|Right)?$/.test(code)) return 'shift';
  if (/^Control(Left|Right)?$/.test(code)) return 'ctrl';
  if (/^Alt(Left|Right)?$/.test(code)) return platform === 'macos' ? 'option' : 'alt';
  if (/^(Meta|OS)(Left|Right)?$/.test(code)) return platform === 'macos' ? 'command' : 'super';
  return byCode[code] ?? code.toLowerCase();
}

function nameOfKeyValue(key: string, platform: Platform): string {
  if (key === 'Control') return 'ctrl';
  if (key === 'Alt') return platform === 'macos' ? 'option' : 'alt';
  if (key === 'Shift') return 'shift';
  if (key === 'Meta' || key === 'OS') return platform === 'macos' ? 'command' : platform === 'windows' ? 'win' : 'super';
  return byKeyValue[key] ?? key.toLowerCase();
}

export function keyName(event: PageKey, platform: Platform): string {
  let name: string;
  if (event.code) name = nameOfCode(event.code, platform);
  else if (event.key) name = nameOfKeyValue(event.key, platform);
  else return 'unknown-' + (event.keyCode ?? '');
  return name.replace(/^(left|right) /, '');
}

// The pressed keys in the order pressed, modifiers first.
export function combination(pressed: readonly string[]): string {
  const modifiers = pressed.filter(isModifierName);
  const others = pressed.filter((k) => !isModifierName(k));
  return [...modifiers, ...others].join('+');
}

const typingKeys = new Set(['space', 'enter', 'return', 'tab', 'backspace']);

// Whether a combination would take over a key that types, or the cancel shortcut.
export function refusedBinding(binding: string, bindingId: string, cancelBinding: string | undefined): boolean {
  if (bindingId === 'cancel') return false;
  const parts = binding.split('+').filter(Boolean);
  if (parts.length === 1 && ([...parts[0]].length === 1 || typingKeys.has(parts[0]))) return true;
  return cancelBinding !== undefined && cancelBinding !== '' && binding === cancelBinding;
}

const spelled: Record<string, string> = {
  capslock: 'Caps Lock', numlock: 'Num Lock', pageup: 'Page Up', pagedown: 'Page Down',
  printscreen: 'Print Screen', scrolllock: 'Scroll Lock',
};
const windowsKeys = new Set(['super', 'meta', 'command', 'cmd', 'win', 'windows']);

function partText(part: string, platform: Platform): string {
  const side = /^(.*)_(left|right)$/.exec(part);
  if (side) return (side[2] === 'left' ? 'Left ' : 'Right ') + partText(side[1], platform);
  if (platform === 'windows' && windowsKeys.has(part)) return 'Win';
  if (part === 'fn') return part;
  if ([...part].length === 1 || /^f\d{1,2}$/i.test(part)) return part.toUpperCase();
  if (spelled[part]) return spelled[part];
  return part.replace(/(^|\s)(\S)/g, (_, space: string, first: string) => space + first.toUpperCase());
}

// A binding as the shortcut row shows it: "ctrl+space" is "Ctrl + Space".
export function bindingText(binding: string, platform: Platform): string {
  return binding
    .split('+')
    .filter(Boolean)
    .map((part) => partText(part, platform))
    .join(' + ');
}
