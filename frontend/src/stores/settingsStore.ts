// The base settings record, read once and kept in step with the back end. Writes are optimistic:
// the record changes at once and is put back when the back end refuses.
import { useEffect } from 'react';
import { create } from 'zustand';
import { invoke, listen, type Unlisten } from '../theme/ipc';
import { notifyError } from '../lib/notify';
import type { AppSettings, AudioDevice, BindingResponse, CustomSounds, KvislSettings, ShortcutBinding } from '../theme/bindings/types.gen';
import type { KvislPatch } from './kvislSettingsStore';

export type { AppSettings, AudioDevice };

export type SettingKey = keyof AppSettings;
// The keys whose value (null left aside) is of type V.
type KeysOf<V> = { [K in SettingKey]-?: [NonNullable<AppSettings[K]>] extends [V] ? K : never }[SettingKey];
export type BooleanSettingKey = KeysOf<boolean>;
export type NumberSettingKey = KeysOf<number>;
// One key with a value for it, for writes made in a given order.
export type SettingWrite = { [K in SettingKey]-?: [K, AppSettings[K]] }[SettingKey];

export const defaultDevice: AudioDevice = { index: 'default', name: 'Default', is_default: true };

// Keys whose setter is "change_<key>_setting" with one argument of this name.
const changeSetters: Partial<Record<SettingKey, string>> = {
  audio_feedback: 'enabled',
  audio_feedback_volume: 'volume',
  sound_theme: 'theme',
  start_hidden: 'enabled',
  spoken_languages: 'languages',
  show_whats_new_on_update: 'enabled',
  whats_new_last_seen_version: 'version',
  shortcut_activation: 'activation',
  hold_threshold_ms: 'ms',
  translate_to_english: 'enabled',
  selected_language: 'language',
  overlay_position: 'position',
  debug_mode: 'enabled',
  word_correction_threshold: 'threshold',
  paste_delay_ms: 'ms',
  paste_delay_after_ms: 'ms',
  reliable_paste: 'enabled',
  paste_method: 'method',
  typing_tool: 'tool',
  external_script_path: 'path',
  clipboard_handling: 'handling',
  auto_submit: 'enabled',
  auto_submit_key: 'key',
  post_process_enabled: 'enabled',
  mute_while_recording: 'enabled',
  append_trailing_space: 'enabled',
  app_language: 'language',
  theme: 'theme',
  experimental_enabled: 'enabled',
  lazy_stream_close: 'enabled',
  overlay_style: 'style',
  vad_enabled: 'enabled',
  long_form_chunking: 'enabled',
  vad_backend: 'backend',
  filler_word_removal_enabled: 'enabled',
  chinese_script: 'script',
  show_tray_icon: 'enabled',
  transcribe_accelerator: 'accelerator',
};

type Call = { command: string; args: Record<string, unknown> };

// The back end names the system's default device "default".
const deviceName = (value: unknown): unknown => (value === 'Default' ? 'default' : (value ?? null));

const otherSetters: Partial<Record<SettingKey, (value: unknown) => Call>> = {
  always_on_microphone: (v) => ({ command: 'update_microphone_mode', args: { alwaysOn: v } }),
  autostart_enabled: (v) => ({ command: 'change_autostart_setting', args: { enabled: v } }),
  update_checks_enabled: (v) => ({ command: 'change_update_checks_setting', args: { enabled: v } }),
  selected_microphone: (v) => ({ command: 'set_selected_microphone', args: { deviceName: deviceName(v) } }),
  selected_channel: (v) => ({ command: 'set_selected_channel', args: { channel: v ?? null } }),
  clamshell_microphone: (v) => ({ command: 'set_clamshell_microphone', args: { deviceName: v === 'Default' ? 'default' : v } }),
  selected_output_device: (v) => ({ command: 'set_selected_output_device', args: { deviceName: deviceName(v) } }),
  recording_retention_period: (v) => ({ command: 'update_recording_retention_period', args: { period: v } }),
  custom_words: (v) => ({ command: 'update_custom_words', args: { words: v } }),
  history_limit: (v) => ({ command: 'update_history_limit', args: { limit: v } }),
  post_process_selected_prompt_id: (v) => ({ command: 'set_post_process_selected_prompt', args: { id: v } }),
  log_level: (v) => ({ command: 'set_log_level', args: { level: v } }),
  transcribe_gpu_device: (v) => ({ command: 'change_transcribe_gpu_device', args: { device: v } }),
  extra_recording_buffer_ms: (v) => ({ command: 'change_extra_recording_buffer_setting', args: { ms: v } }),
};

// Keys whose callers want to hear about a refusal, not only see the value put back.
const throwingKeys = new Set<SettingKey>(['selected_channel', 'vad_backend']);
// Keys other operations store; changing them here only updates the record.
const silentKeys = new Set<SettingKey>(['bindings', 'selected_model']);

export function setterFor<K extends SettingKey>(key: K, value: AppSettings[K]): Call | null {
  const argument = Object.hasOwn(changeSetters, key) ? changeSetters[key] : undefined;
  if (argument !== undefined) return { command: `change_${key}_setting`, args: { [argument]: value } };
  const other = Object.hasOwn(otherSetters, key) ? otherSetters[key] : undefined;
  return other ? other(value) : null;
}

function withDefaults(record: AppSettings): AppSettings {
  return {
    ...record,
    always_on_microphone: record.always_on_microphone ?? false,
    selected_microphone: record.selected_microphone ?? 'Default',
    clamshell_microphone: record.clamshell_microphone ?? 'Default',
    selected_output_device: record.selected_output_device ?? 'Default',
  };
}

function deviceList(answer: unknown): AudioDevice[] {
  const list = Array.isArray(answer) ? (answer as AudioDevice[]) : [];
  return [defaultDevice, ...list.filter((d) => d && d.name !== 'Default' && d.name !== 'default')];
}

export interface SettingsState {
  settings: AppSettings | null;
  defaultSettings: AppSettings | null;
  isLoading: boolean;
  isUpdating: Record<string, boolean>;
  audioDevices: AudioDevice[];
  outputDevices: AudioDevice[];
  customSounds: { start: boolean; stop: boolean };
  postProcessModelOptions: Record<string, string[]>;
  updateChecksLocked: boolean | null;

  getSetting: <K extends SettingKey>(key: K) => AppSettings[K] | undefined;
  isUpdatingKey: (key: string) => boolean;
  // True once the record was read.
  refreshSettings: () => Promise<boolean>;
  updateSetting: <K extends SettingKey>(key: K, value: AppSettings[K]) => Promise<void>;
  resetSetting: (key: SettingKey) => Promise<void>;
  updateKvislSettings: (patch: KvislPatch) => Promise<void>;
  updateBinding: (id: string, binding: string) => Promise<void>;
  resetBinding: (id: string) => Promise<void>;
  setPostProcessProvider: (id: string) => Promise<void>;
  updatePostProcessBaseUrl: (provider: string, url: string) => Promise<void>;
  updatePostProcessApiFormat: (provider: string, format: string) => Promise<void>;
  updatePostProcessApiKey: (provider: string, key: string) => Promise<void>;
  updatePostProcessModel: (provider: string, model: string) => Promise<void>;
  fetchPostProcessModels: (provider: string) => Promise<string[]>;
  refreshAudioDevices: () => Promise<void>;
  refreshOutputDevices: () => Promise<void>;
  playTestSound: (kind: string) => Promise<void>;
  checkCustomSounds: () => Promise<void>;
  loadDefaultSettings: () => Promise<void>;
  loadUpdateChecksLocked: () => Promise<void>;
  initialize: () => Promise<void>;
}

let listeners: Unlisten[] = [];
let initializing: Promise<void> | null = null;

export const useSettingsStore = create<SettingsState>()((set, get) => {
  const mark = (key: string, on: boolean) =>
    set((s) => {
      const isUpdating = { ...s.isUpdating };
      if (on) isUpdating[key] = true;
      else delete isUpdating[key];
      return { isUpdating };
    });
  const setField = <K extends SettingKey>(key: K, value: AppSettings[K]) =>
    set((s) => (s.settings ? { settings: { ...s.settings, [key]: value } } : {}));
  const clearOptions = (provider: string) =>
    set((s) => {
      const options = { ...s.postProcessModelOptions };
      delete options[provider];
      return { postProcessModelOptions: options };
    });
  // Runs a step under its update key; a failure logs and stops the caller's sequence.
  const step = async (updateKey: string, command: string, args: Record<string, unknown>): Promise<boolean> => {
    mark(updateKey, true);
    try {
      await invoke(command, args);
      return true;
    } catch (error) {
      console.error(`Failed to run ${command}:`, error);
      return false;
    } finally {
      mark(updateKey, false);
    }
  };

  return {
    settings: null,
    defaultSettings: null,
    isLoading: true,
    isUpdating: {},
    audioDevices: [defaultDevice],
    outputDevices: [defaultDevice],
    customSounds: { start: false, stop: false },
    postProcessModelOptions: {},
    updateChecksLocked: null,

    getSetting: (key) => get().settings?.[key],
    isUpdatingKey: (key) => get().isUpdating[key] === true,

    refreshSettings: async () => {
      try {
        const record = await invoke<AppSettings>('get_app_settings');
        set({ settings: withDefaults(record), isLoading: false });
        return true;
      } catch (error) {
        console.error('Failed to load settings:', error);
        set({ isLoading: false });
        return false;
      }
    },

    updateSetting: async (key, value) => {
      const previous = get().settings?.[key];
      const call = setterFor(key, value);
      setField(key, value);
      if (!call) {
        if (!silentKeys.has(key)) console.warn('No handler for setting:', key);
        return;
      }
      mark(key, true);
      try {
        await invoke(call.command, call.args);
      } catch (error) {
        console.error('Failed to update setting', key, error);
        setField(key, previous);
        notifyError('kvisl_common.saveFailed');
        if (throwingKeys.has(key)) throw error;
      } finally {
        mark(key, false);
      }
    },

    resetSetting: async (key) => {
      const defaults = get().defaultSettings;
      if (defaults) await get().updateSetting(key, defaults[key]);
    },

    updateKvislSettings: async (patch) => {
      mark('kvisl', true);
      try {
        const block = await invoke<KvislSettings>('set_kvisl_settings', { patch });
        setField('kvisl', block);
      } catch (error) {
        console.error('Failed to update kvisl settings:', error);
      } finally {
        mark('kvisl', false);
      }
    },

    updateBinding: async (id, binding) => {
      const updateKey = 'binding_' + id;
      const bindings = get().settings?.bindings ?? {};
      const old = bindings[id];
      const put = (entry: ShortcutBinding | undefined) => {
        const now = { ...(get().settings?.bindings ?? {}) };
        if (entry) now[id] = entry;
        else delete now[id];
        setField('bindings', now);
      };
      put({ ...(old ?? { id, name: '', description: '', default_binding: '' }), current_binding: binding });
      mark(updateKey, true);
      try {
        const result = await invoke<BindingResponse | null>('change_binding', { id, binding });
        if (result && result.success === false) throw new Error(result.error || 'Failed to update binding');
      } catch (error) {
        put(old);
        throw error;
      } finally {
        mark(updateKey, false);
      }
    },

    resetBinding: async (id) => {
      if (await step('binding_' + id, 'reset_binding', { id })) await get().refreshSettings();
    },

    setPostProcessProvider: async (id) => {
      const previous = get().settings?.post_process_provider_id;
      setField('post_process_provider_id', id);
      clearOptions(id);
      if (await step('post_process_provider_id', 'set_post_process_provider', { providerId: id })) {
        await get().refreshSettings();
      } else {
        setField('post_process_provider_id', previous);
      }
    },

    updatePostProcessBaseUrl: async (provider, url) => {
      const k = 'post_process_base_url:' + provider;
      if (!(await step(k, 'change_post_process_base_url_setting', { providerId: provider, baseUrl: url }))) return;
      // A changed endpoint forgets the model chosen for the old one.
      if (!(await step('post_process_model:' + provider, 'change_post_process_model_setting', { providerId: provider, model: '' })))
        return;
      clearOptions(provider);
      await get().refreshSettings();
    },

    updatePostProcessApiFormat: async (provider, format) => {
      clearOptions(provider);
      const k = 'post_process_api_format:' + provider;
      if (await step(k, 'change_post_process_api_format_setting', { providerId: provider, apiFormat: format }))
        await get().refreshSettings();
    },

    updatePostProcessApiKey: async (provider, key) => {
      clearOptions(provider);
      if (await step('post_process_api_key:' + provider, 'change_post_process_api_key_setting', { providerId: provider, apiKey: key }))
        await get().refreshSettings();
    },

    updatePostProcessModel: async (provider, model) => {
      if (await step('post_process_model:' + provider, 'change_post_process_model_setting', { providerId: provider, model }))
        await get().refreshSettings();
    },

    fetchPostProcessModels: async (provider) => {
      mark('post_process_models_fetch:' + provider, true);
      try {
        const answer = await invoke<string[]>('fetch_post_process_models', { providerId: provider });
        const list = Array.isArray(answer) ? answer : [];
        set((s) => ({ postProcessModelOptions: { ...s.postProcessModelOptions, [provider]: list } }));
        return list;
      } catch (error) {
        console.error('Failed to fetch models:', error);
        return [];
      } finally {
        mark('post_process_models_fetch:' + provider, false);
      }
    },

    refreshAudioDevices: async () => {
      try {
        set({ audioDevices: deviceList(await invoke('get_available_microphones')) });
      } catch (error) {
        console.error('Failed to load microphones:', error);
        set({ audioDevices: [defaultDevice] });
      }
    },

    refreshOutputDevices: async () => {
      try {
        set({ outputDevices: deviceList(await invoke('get_available_output_devices')) });
      } catch (error) {
        console.error('Failed to load output devices:', error);
        set({ outputDevices: [defaultDevice] });
      }
    },

    playTestSound: async (kind) => {
      try {
        await invoke('play_test_sound', { soundType: kind });
      } catch (error) {
        console.error('Failed to play test sound:', error);
      }
    },

    checkCustomSounds: async () => {
      try {
        const sounds = await invoke<CustomSounds>('check_custom_sounds');
        set({ customSounds: { start: sounds?.start === true, stop: sounds?.stop === true } });
      } catch (error) {
        console.error('Failed to check custom sounds:', error);
      }
    },

    loadDefaultSettings: async () => {
      try {
        set({ defaultSettings: await invoke<AppSettings>('get_default_settings') });
      } catch (error) {
        console.error('Failed to load default settings:', error);
      }
    },

    loadUpdateChecksLocked: async () => {
      try {
        set({ updateChecksLocked: (await invoke<boolean>('is_update_checks_locked')) === true });
      } catch {
        set({ updateChecksLocked: false });
      }
    },

    initialize: () => {
      if (initializing) return initializing;
      const s = get();
      initializing = (async () => {
        await Promise.all([s.loadDefaultSettings(), s.refreshSettings(), s.checkCustomSounds(), s.loadUpdateChecksLocked()]);
        listeners.push(listen('model-state-changed', () => void get().refreshSettings()));
        listeners.push(
          listen<{ setting?: string }>('settings-changed', (e) => {
            void get().refreshSettings();
            if (e.payload?.setting === 'selected_microphone') void get().refreshAudioDevices();
          }),
        );
      })();
      return initializing;
    },
  };
});

// Forgets listeners and the single start, so that tests begin from a fresh store.
export function resetSettingsStoreForTests(): void {
  for (const stop of listeners) stop();
  listeners = [];
  initializing = null;
}

// Reads the settings store; starts its first read when nothing has answered yet.
export function useSettings(): SettingsState {
  const state = useSettingsStore();
  useEffect(() => {
    if (state.isLoading) void state.initialize();
  }, [state.isLoading, state.initialize]);
  return state;
}
