// Product commands a build may lack are called tolerantly: a missing command is a feature this
// build does not have, not an error to report.
import { commands } from './bindings/commands.gen';

export type TolerantResult<T> = { ok: true; data: T } | { ok: false; missing: boolean };

export function failureText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  if (failure && typeof failure === 'object' && typeof (failure as { message?: unknown }).message === 'string')
    return (failure as { message: string }).message;
  return String(failure);
}

// Only the back end's own rejections for an unknown command count: "Command <name> not found"
// and "unknown command". A command's ordinary failure ("History entry 42 not found") does not.
export function isMissingCommand(failure: unknown): boolean {
  const text = failureText(failure);
  return /^command \S+ not found$/i.test(text.trim()) || /unknown command/i.test(text);
}

export async function tolerantInvoke<T>(call: Promise<T>): Promise<TolerantResult<T>> {
  try {
    return { ok: true, data: await call };
  } catch (failure) {
    return { ok: false, missing: isMissingCommand(failure) };
  }
}

// Whether the back end has a command, read from the bindings generated from its command
// descriptions (the pages are built into the same program): never by calling it, which would run a
// command that needs no arguments (`kvisl_history_clear` would clear the history).
const bindingName = (command: string) => command.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase());

export function hasCommand(command: string): boolean {
  return /^[a-z][a-z0-9_]*$/.test(command) && Object.hasOwn(commands, bindingName(command));
}
