// The three shapes of a command binding. A command that can fail answers an envelope, so a page
// handles the back end's failure as data; the bridge's own faults (Error objects) are thrown.
// Each takes any command's name with any arguments: only the generated bindings call them (marked
// @bridgeOnly, which theme/bindings/bridge.test.ts holds the pages to); a page takes `unwrap`.
import { invoke } from '../ipc';

export type Args = Record<string, unknown>;

export type Envelope<T, E = string> = { status: 'ok'; data: T } | { status: 'error'; error: E };

/** @bridgeOnly */
export async function fallible<T = unknown, E = string>(name: string, args: Args = {}): Promise<Envelope<T, E>> {
  try {
    return { status: 'ok', data: await invoke<T>(name, args) };
  } catch (failure) {
    if (failure instanceof Error) throw failure;
    return { status: 'error', error: failure as E };
  }
}

/** The back end's value itself; a rejection is thrown to the caller. @bridgeOnly */
export function plain<T = unknown>(name: string, args: Args = {}): Promise<T> {
  return invoke<T>(name, args);
}

/** Settles once the back end has answered, with nothing. @bridgeOnly */
export async function noResult(name: string, args: Args = {}): Promise<void> {
  await invoke(name, args);
}

// For a caller that handles a failure as a rejection: the envelope's data, or its error thrown as
// the back end gave it.
export async function unwrap<T, E>(answer: Promise<Envelope<T, E>>): Promise<T> {
  const settled = await answer;
  if (settled.status === 'error') throw settled.error;
  return settled.data;
}
