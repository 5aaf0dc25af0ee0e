// The product settings block. A patch shows at once and is put back when the back end refuses it.
import { useEffect } from 'react';
import { create } from 'zustand';
import { listen } from '../theme/ipc';
import { notifyError } from '../lib/notify';
import type { KvislSettings } from '../theme/bindings/types.gen';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export type { KvislSettings };

// A change as the back end merges it: a member left out stays as it is, an object merges member by
// member, and any other value (a list too) takes the stored one's place. The back end takes a null
// member as "back to the default"; a page sends null only to a field that may be null, whose
// default is null, so the page can show the null at once.
export type MergePatch<T> = { [K in keyof T]?: PatchValue<T[K]> };
type PatchValue<V> = V extends readonly unknown[] ? V : V extends object ? MergePatch<V> : V;

export type KvislPatch = MergePatch<KvislSettings>;

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) && Object.getPrototypeOf(value) === Object.prototype;
}

function mergeRecords(base: Record<string, unknown>, patch: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = { ...base };
  for (const [key, value] of Object.entries(patch)) {
    if (value === undefined) continue;
    const current = out[key];
    out[key] = isPlainObject(value) && isPlainObject(current) ? mergeRecords(current, value) : value;
  }
  return out;
}

// The record a patch leaves: plain objects merge key by key; arrays and every other value replace.
export function mergePatch<T extends object>(base: T, patch: MergePatch<T>): T {
  return mergeRecords(base as Record<string, unknown>, patch as Record<string, unknown>) as T;
}

export interface KvislSettingsState {
  settings: KvislSettings | null;
  // A first read has ended, answered or not: what waits on the settings knows they will not come.
  read: boolean;
  load: () => Promise<void>;
  patch: (p: KvislPatch) => Promise<boolean>;
}

export const useKvislSettingsStore = create<KvislSettingsState>()((set, get) => ({
  settings: null,
  read: false,

  load: async () => {
    try {
      set({ settings: await commands.getKvislSettings(), read: true });
    } catch (error) {
      console.error('Kvisla: could not read settings', error);
      set({ read: true });
      notifyError('kvisl_common.settingsLoadFailed', { id: 'kvisl-settings-load' });
    }
  },

  patch: async (p) => {
    const previous = get().settings;
    // Before the first read there is nothing to show the change on; the answer brings the block.
    const optimistic = previous && mergePatch(previous, p);
    if (optimistic) set({ settings: optimistic });
    try {
      const block = await unwrap(commands.setKvislSettings(p));
      set({ settings: block });
      return true;
    } catch (error) {
      console.error('Kvisla: could not save settings', error);
      // A later change since this patch is left alone; the reload below settles it.
      if (optimistic && get().settings === optimistic) set({ settings: previous });
      notifyError('kvisl_common.saveFailed');
      await get().load();
      return false;
    }
  },
}));

// Reads the product settings; loads them when empty and follows the pill's always-on switch.
export function useKvislSettings(): KvislSettingsState {
  const state = useKvislSettingsStore();
  useEffect(() => {
    if (!useKvislSettingsStore.getState().settings) void useKvislSettingsStore.getState().load();
    return listen('kvisl-pille-alltid', () => void useKvislSettingsStore.getState().load());
  }, []);
  return state;
}
