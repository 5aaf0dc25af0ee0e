// Speech models: the list, the one in use, and the downloads running, following the back end's
// download and model events.
import { create } from 'zustand';
import { listen, type Unlisten } from '../theme/ipc';
import { notifyError } from '../lib/notify';
import type { ModelInfo } from '../theme/bindings/types.gen';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export type { ModelInfo };

export interface DownloadProgress {
  model_id: string;
  downloaded: number;
  total: number;
  percentage: number;
  [k: string]: unknown;
}

export interface ModelState {
  models: ModelInfo[];
  currentModel: string;
  downloadingModels: Set<string>;
  verifyingModels: Set<string>;
  downloadProgress: Record<string, DownloadProgress>;
  loading: boolean;
  error: string | null;
  initialized: boolean;
  isRescanning: boolean;

  loadModels: () => Promise<void>;
  loadCurrentModel: () => Promise<void>;
  rescanLocalModels: () => Promise<void>;
  selectModel: (id: string) => Promise<boolean>;
  downloadModel: (id: string) => Promise<boolean>;
  cancelDownload: (id: string) => Promise<void>;
  deleteModel: (id: string) => Promise<void>;
  initialize: () => Promise<void>;
}

function without<T>(set: Set<T>, value: T): Set<T> {
  const next = new Set(set);
  next.delete(value);
  return next;
}

function withoutKey<V>(record: Record<string, V>, key: string): Record<string, V> {
  const next = { ...record };
  delete next[key];
  return next;
}

let listeners: Unlisten[] = [];

export const useModelStore = create<ModelState>()((set, get) => {
  const clearMarks = (id: string) =>
    set((s) => ({
      downloadingModels: without(s.downloadingModels, id),
      verifyingModels: without(s.verifyingModels, id),
      downloadProgress: withoutKey(s.downloadProgress, id),
    }));
  const reloadBoth = () => {
    void get().loadModels();
    void get().loadCurrentModel();
  };

  return {
    models: [],
    currentModel: '',
    downloadingModels: new Set(),
    verifyingModels: new Set(),
    downloadProgress: {},
    loading: false,
    error: null,
    initialized: false,
    isRescanning: false,

    loadModels: async () => {
      set({ loading: true });
      try {
        const models = await unwrap(commands.getAvailableModels());
        set((s) => {
          // A mark stays while the back end says it downloads or its progress still arrives.
          const downloading = new Set<string>();
          for (const m of models) if (m.is_downloading) downloading.add(m.id);
          for (const id of s.downloadingModels) if (Object.hasOwn(s.downloadProgress, id)) downloading.add(id);
          return { models, downloadingModels: downloading, loading: false, error: null };
        });
      } catch (error) {
        set({ loading: false, error: 'Failed to load models: ' + String(error) });
      }
    },

    loadCurrentModel: async () => {
      try {
        const current = await unwrap(commands.getCurrentModel());
        set({ currentModel: typeof current === 'string' ? current : '' });
      } catch (error) {
        console.error('Failed to load current model:', error);
      }
    },

    rescanLocalModels: async () => {
      set({ isRescanning: true });
      try {
        await unwrap(commands.rescanLocalModels());
        await get().loadModels();
      } catch (error) {
        console.error('Failed to rescan models:', error);
      } finally {
        set({ isRescanning: false });
      }
    },

    selectModel: async (id) => {
      try {
        await unwrap(commands.setActiveModel(id));
        set({ currentModel: id, error: null });
        return true;
      } catch (error) {
        set({ error: 'Failed to switch to model: ' + String(error) });
        return false;
      }
    },

    downloadModel: async (id) => {
      set((s) => ({
        downloadingModels: new Set(s.downloadingModels).add(id),
        downloadProgress: { ...s.downloadProgress, [id]: { model_id: id, downloaded: 0, total: 0, percentage: 0 } },
      }));
      try {
        await unwrap(commands.downloadModel(id));
        return true;
      } catch (error) {
        console.error('Failed to download model:', error);
        set((s) => ({ downloadingModels: without(s.downloadingModels, id), downloadProgress: withoutKey(s.downloadProgress, id) }));
        return false;
      }
    },

    cancelDownload: async (id) => {
      try {
        await unwrap(commands.cancelDownload(id));
      } catch (error) {
        console.error('Failed to cancel download:', error);
      }
      clearMarks(id);
      await get().loadModels();
    },

    deleteModel: async (id) => {
      try {
        await unwrap(commands.deleteModel(id));
      } catch (error) {
        console.error('Failed to delete model:', error);
      }
      await Promise.all([get().loadModels(), get().loadCurrentModel()]);
    },

    initialize: async () => {
      if (get().initialized) return;
      set({ initialized: true });
      await Promise.all([get().loadModels(), get().loadCurrentModel()]);
      listeners.push(
        listen<DownloadProgress>('model-download-progress', (e) => {
          const p = e.payload;
          if (p?.model_id) set((s) => ({ downloadProgress: { ...s.downloadProgress, [p.model_id]: p } }));
        }),
        listen<string>('model-download-complete', (e) => {
          clearMarks(String(e.payload));
          reloadBoth();
        }),
        listen<{ model_id?: string; error?: string } | string>('model-download-failed', (e) => {
          const p = e.payload;
          const id = typeof p === 'string' ? p : String(p?.model_id ?? '');
          const why = typeof p === 'string' ? p : (p?.error ?? '');
          clearMarks(id);
          set({ error: 'Failed to download model: ' + why });
          console.error('Model download failed:', p);
          notifyError('kvisl_common.downloadFailed', { id: 'model-download-failed-' + id });
        }),
        listen<string>('model-verification-started', (e) =>
          set((s) => ({ verifyingModels: new Set(s.verifyingModels).add(String(e.payload)) })),
        ),
        listen<string>('model-verification-completed', (e) =>
          set((s) => ({ verifyingModels: without(s.verifyingModels, String(e.payload)) })),
        ),
        listen<string>('model-download-cancelled', (e) => clearMarks(String(e.payload))),
        listen('model-deleted', reloadBoth),
        listen('model-state-changed', reloadBoth),
        listen('models-updated', reloadBoth),
      );
    },
  };
});

export function resetModelStoreForTests(): void {
  for (const stop of listeners) stop();
  listeners = [];
}
