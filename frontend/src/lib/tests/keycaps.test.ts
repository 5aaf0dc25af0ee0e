// @vitest-environment node

import { describe, expect, it } from 'vitest';
import { keycaps } from '../keycaps';

describe('key caps', () => {
  it.each([
    ['ctrl+super', 'windows', ['Ctrl', 'Win']],
    ['ctrl+super', 'linux', ['Ctrl', 'Win']],
    ['ctrl+super', 'macos', ['⌃', '⌘']],
    ['alt+shift+command+meta', 'macos', ['⌥', '⇧', '⌘', '⌘']],
    ['option+cmd+a', 'windows', ['Alt', 'Win', 'A']],
    ['fn', 'macos', ['fn']],
    ['shift+f12', 'windows', ['Shift', 'F12']],
    ['ctrl+space', 'windows', ['Ctrl', 'Space']],
    ['numpad 1+pageup', 'linux', ['Numpad 1', 'Pageup']],
    ['ctrl++', 'windows', ['Ctrl']],
  ] as const)('%s on %s', (binding, platform, caps) => {
    expect(keycaps(binding, platform)).toEqual(caps);
  });
});
