// The product settings block. A patch shows at once and is put back when the back end refuses it.
import { useEffect } from 'react';
import { create } from 'zustand';
import { invoke, listen } from '../theme/ipc';
import { notifyError } from '../lib/notify';

export type KvislSettings = Record<string, unknown>;

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) && Object.getPrototypeOf(value) === Object.prototype;
}

// Plain objects merge key by key; arrays and every other value replace.
export function mergePatch<T extends Record<string, unknown>>(base: T, patch: Record<string, unknown>): T {
  const out: Record<string, unknown> = { ...base };
  for (const [key, value] of Object.entries(patch)) {
    const current = out[key];
    out[key] = isPlainObject(value) && isPlainObject(current) ? mergePatch(current, value) : value;
  }
  return out as T;
}

export interface KvislSettingsState {
  settings: KvislSettings | null;
  load: () => Promise<void>;
  patch: (p: Record<string, unknown>) => Promise<boolean>;
}

export const useKvislSettingsStore = create<KvislSettingsState>()((set, get) => ({
  settings: null,

  load: async () => {
    try {
      set({ settings: await invoke<KvislSettings>('get_kvisl_settings') });
    } catch (error) {
      console.error('Kvisla: could not read settings', error);
      notifyError('kvisl_common.settingsLoadFailed', { id: 'kvisl-settings-load' });
    }
  },

  patch: async (p) => {
    const previous = get().settings;
    const optimistic = mergePatch(previous ?? {}, p);
    set({ settings: optimistic });
    try {
      const block = await invoke<KvislSettings>('set_kvisl_settings', { patch: p });
      set({ settings: block });
      return true;
    } catch (error) {
      console.error('Kvisla: could not save settings', error);
      // A later change since this patch is left alone; the reload below settles it.
      if (get().settings === optimistic) set({ settings: previous });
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
