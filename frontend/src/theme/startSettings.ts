// The settings record as this page load reads it first. At the start the theme, the language, the
// start check and the settings store each need it within moments of one another: they share this
// one read rather than asking the back end four times. Every later read asks anew.
import { commands } from './bindings/commands.gen';
import { unwrap } from './bindings/shapes';
import type { AppSettings } from './bindings/types.gen';

let first: Promise<AppSettings> | null = null;

export function startSettings(): Promise<AppSettings> {
  first ??= unwrap(commands.getAppSettings());
  return first;
}

// For tests that start the page anew.
export function forgetStartSettings(): void {
  first = null;
}
