// The base settings record, read once and kept in step with the back end. Writes are optimistic:
// the record changes at once and is put back when the back end refuses.
import { useEffect } from 'react';
import { create } from 'zustand';
import { listen, type Unlisten } from '../theme/ipc';
import { notifyError } from '../lib/notify';
import type { AppSettings, AudioDevice, BindingResponse, PostProcessApiFormat, CustomSounds, KvislSettings, ShortcutBinding } from '../theme/bindings/types.gen';
import type { KvislPatch } from './kvislSettingsStore';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';
import { forgetStartSettings, startSettings } from '../theme/startSettings';

export type { AppSettings, AudioDevice };

export type SettingKey = keyof AppSettings;
// The keys whose value (null left aside) is of type V.
type KeysOf<V> = { [K in SettingKey]-?: [NonNullable<AppSettings[K]>] extends [V] ? K : never }[SettingKey];
export type BooleanSettingKey = KeysOf<boolean>;
export type NumberSettingKey = KeysOf<number>;
// One key with a value for it, for writes made in a given order.
export type SettingWrite = { [K in SettingKey]-?: [K, AppSettings[K]] }[SettingKey];

export const defaultDevice: AudioDevice = { index: 'default', name: 'Default', is_default: true };

// The call that stores each key, as the record gives its value; an absent key is stored by other
// operations or not at all.
type Stored<K extends SettingKey> = Exclude<AppSettings[K], undefined>;
type Setters = { [K in SettingKey]?: (value: Stored<K>) => Promise<unknown> };

// The back end names the system's default device "default", and the record's null is that device too.
const deviceName = (value: string | null | undefined): string => (value === 'Default' || value == null ? 'default' : value);

const setters: Setters = {
  audio_feedback: (v) => unwrap(commands.changeAudioFeedbackSetting(v)),
  audio_feedback_volume: (v) => unwrap(commands.changeAudioFeedbackVolumeSetting(v)),
  sound_theme: (v) => unwrap(commands.changeSoundThemeSetting(v)),
  start_hidden: (v) => unwrap(commands.changeStartHiddenSetting(v)),
  spoken_languages: (v) => unwrap(commands.changeSpokenLanguagesSetting(v)),
  show_whats_new_on_update: (v) => unwrap(commands.changeShowWhatsNewOnUpdateSetting(v)),
  whats_new_last_seen_version: (v) => unwrap(commands.changeWhatsNewLastSeenVersionSetting(v)),
  shortcut_activation: (v) => unwrap(commands.changeShortcutActivationSetting(v)),
  hold_threshold_ms: (v) => unwrap(commands.changeHoldThresholdMsSetting(v)),
  translate_to_english: (v) => unwrap(commands.changeTranslateToEnglishSetting(v)),
  selected_language: (v) => unwrap(commands.changeSelectedLanguageSetting(v)),
  overlay_position: (v) => unwrap(commands.changeOverlayPositionSetting(v)),
  debug_mode: (v) => unwrap(commands.changeDebugModeSetting(v)),
  word_correction_threshold: (v) => unwrap(commands.changeWordCorrectionThresholdSetting(v)),
  paste_delay_ms: (v) => unwrap(commands.changePasteDelayMsSetting(v)),
  paste_delay_after_ms: (v) => unwrap(commands.changePasteDelayAfterMsSetting(v)),
  reliable_paste: (v) => unwrap(commands.changeReliablePasteSetting(v)),
  paste_method: (v) => unwrap(commands.changePasteMethodSetting(v)),
  typing_tool: (v) => unwrap(commands.changeTypingToolSetting(v)),
  external_script_path: (v) => unwrap(commands.changeExternalScriptPathSetting(v)),
  clipboard_handling: (v) => unwrap(commands.changeClipboardHandlingSetting(v)),
  auto_submit: (v) => unwrap(commands.changeAutoSubmitSetting(v)),
  auto_submit_key: (v) => unwrap(commands.changeAutoSubmitKeySetting(v)),
  post_process_enabled: (v) => unwrap(commands.changePostProcessEnabledSetting(v)),
  mute_while_recording: (v) => unwrap(commands.changeMuteWhileRecordingSetting(v)),
  append_trailing_space: (v) => unwrap(commands.changeAppendTrailingSpaceSetting(v)),
  app_language: (v) => unwrap(commands.changeAppLanguageSetting(v)),
  theme: (v) => unwrap(commands.changeThemeSetting(v)),
  experimental_enabled: (v) => unwrap(commands.changeExperimentalEnabledSetting(v)),
  lazy_stream_close: (v) => unwrap(commands.changeLazyStreamCloseSetting(v)),
  overlay_style: (v) => unwrap(commands.changeOverlayStyleSetting(v)),
  vad_enabled: (v) => unwrap(commands.changeVadEnabledSetting(v)),
  long_form_chunking: (v) => unwrap(commands.changeLongFormChunkingSetting(v)),
  vad_backend: (v) => unwrap(commands.changeVadBackendSetting(v)),
  filler_word_removal_enabled: (v) => unwrap(commands.changeFillerWordRemovalEnabledSetting(v)),
  chinese_script: (v) => unwrap(commands.changeChineseScriptSetting(v)),
  show_tray_icon: (v) => unwrap(commands.changeShowTrayIconSetting(v)),
  transcribe_accelerator: (v) => unwrap(commands.changeTranscribeAcceleratorSetting(v)),
  always_on_microphone: (v) => unwrap(commands.updateMicrophoneMode(v)),
  autostart_enabled: (v) => unwrap(commands.changeAutostartSetting(v)),
  update_checks_enabled: (v) => unwrap(commands.changeUpdateChecksSetting(v)),
  selected_microphone: (v) => unwrap(commands.setSelectedMicrophone(deviceName(v))),
  selected_channel: (v) => unwrap(commands.setSelectedChannel(v ?? null)),
  clamshell_microphone: (v) => unwrap(commands.setClamshellMicrophone(deviceName(v))),
  selected_output_device: (v) => unwrap(commands.setSelectedOutputDevice(deviceName(v))),
  recording_retention_period: (v) => unwrap(commands.updateRecordingRetentionPeriod(v)),
  custom_words: (v) => unwrap(commands.updateCustomWords(v)),
  history_limit: (v) => unwrap(commands.updateHistoryLimit(v)),
  // The command selects a prompt; it has no form that selects none.
  post_process_selected_prompt_id: (v) => (v === null ? Promise.reject('no prompt to select') : unwrap(commands.setPostProcessSelectedPrompt(v))),
  log_level: (v) => unwrap(commands.setLogLevel(v)),
  transcribe_gpu_device: (v) => unwrap(commands.changeTranscribeGpuDevice(v)),
  extra_recording_buffer_ms: (v) => unwrap(commands.changeExtraRecordingBufferSetting(v)),
};

// Keys whose callers want to hear about a refusal, not only see the value put back.
const throwingKeys = new Set<SettingKey>(['selected_channel', 'vad_backend']);
// Keys other operations store; changing them here only updates the record.
const silentKeys = new Set<SettingKey>(['bindings', 'selected_model']);

// The call that stores `value` under `key`, run when the answer is called; null when the key has none.
export function setterFor<K extends SettingKey>(key: K, value: AppSettings[K]): (() => Promise<unknown>) | null {
  const setter = Object.hasOwn(setters, key) ? (setters[key] as ((v: Stored<K>) => Promise<unknown>) | undefined) : undefined;
  return setter ? () => setter(value as Stored<K>) : null;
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
  updatePostProcessApiFormat: (provider: string, format: PostProcessApiFormat) => Promise<void>;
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
// The store's first read is the page start's own; every later one asks the back end.
let readBefore = false;
// A read of the record answers with what the back end held when it read, which may be older than a
// change the page made meanwhile: an answer that arrives while a change is under way, or to a read
// asked before the last change ended, would put the old value back on the page (a talk key stored
// while a read was under way showed the old key). Such an answer is dropped and the record read
// again once the changes have ended, and an answer older than one already shown never replaces it.
let readsAsked = 0;
let newestShown = 0;
let staleUpTo = 0;
let changing = 0;
let readAfterChanges = false;

// The provider's model list is read, not changed, under this key.
const modelListKey = 'post_process_models_fetch:';

export const useSettingsStore = create<SettingsState>()((set, get) => {
  const mark = (key: string, on: boolean) => {
    set((s) => {
      const isUpdating = { ...s.isUpdating };
      if (on) isUpdating[key] = true;
      else delete isUpdating[key];
      return { isUpdating };
    });
    if (key.startsWith(modelListKey)) return;
    changing += on ? 1 : -1;
    if (on || changing > 0) return;
    staleUpTo = readsAsked;
    if (readAfterChanges) {
      readAfterChanges = false;
      void get().refreshSettings();
    }
  };
  const setField = <K extends SettingKey>(key: K, value: AppSettings[K]) =>
    set((s) => (s.settings ? { settings: { ...s.settings, [key]: value } } : {}));
  const clearOptions = (provider: string) =>
    set((s) => {
      const options = { ...s.postProcessModelOptions };
      delete options[provider];
      return { postProcessModelOptions: options };
    });
  // Runs a step under its update key; a failure logs and stops the caller's sequence.
  const step = async (updateKey: string, command: string, send: () => Promise<unknown>): Promise<boolean> => {
    mark(updateKey, true);
    try {
      await send();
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
        const first = !readBefore;
        readBefore = true;
        const ticket = ++readsAsked;
        const record = await (first ? startSettings() : unwrap(commands.getAppSettings()));
        if (ticket < newestShown) return true;
        if (changing > 0 || ticket <= staleUpTo) {
          // Older than the page's own change: read again once the changes have ended.
          if (changing > 0) readAfterChanges = true;
          else void get().refreshSettings();
          if (get().settings !== null) return true;
        }
        newestShown = ticket;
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
      const send = setterFor(key, value);
      setField(key, value);
      if (!send) {
        if (!silentKeys.has(key)) console.warn('No handler for setting:', key);
        return;
      }
      mark(key, true);
      try {
        await send();
      } catch (error) {
        console.error('Failed to update setting', key, error);
        setField(key, previous);
        // The back end's reason under it, in the user's words (a script that cannot run).
        notifyError('kvisl_common.saveFailed', { description: typeof error === 'string' ? error : undefined });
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
        const block = await unwrap(commands.setKvislSettings(patch));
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
        const result = await unwrap(commands.changeBinding(id, binding));
        if (result && result.success === false) throw new Error(result.error || 'Failed to update binding');
      } catch (error) {
        put(old);
        throw error;
      } finally {
        mark(updateKey, false);
      }
    },

    resetBinding: async (id) => {
      if (await step('binding_' + id, 'reset_binding', () => unwrap(commands.resetBinding(id)))) await get().refreshSettings();
    },

    setPostProcessProvider: async (id) => {
      const previous = get().settings?.post_process_provider_id;
      setField('post_process_provider_id', id);
      clearOptions(id);
      if (await step('post_process_provider_id', 'set_post_process_provider', () => unwrap(commands.setPostProcessProvider(id)))) {
        await get().refreshSettings();
      } else {
        setField('post_process_provider_id', previous);
      }
    },

    updatePostProcessBaseUrl: async (provider, url) => {
      const k = 'post_process_base_url:' + provider;
      if (!(await step(k, 'change_post_process_base_url_setting', () => unwrap(commands.changePostProcessBaseUrlSetting(provider, url))))) return;
      // A changed endpoint forgets the model chosen for the old one.
      if (!(await step('post_process_model:' + provider, 'change_post_process_model_setting', () => unwrap(commands.changePostProcessModelSetting(provider, '')))))
        return;
      clearOptions(provider);
      await get().refreshSettings();
    },

    updatePostProcessApiFormat: async (provider, format) => {
      clearOptions(provider);
      const k = 'post_process_api_format:' + provider;
      if (await step(k, 'change_post_process_api_format_setting', () => unwrap(commands.changePostProcessApiFormatSetting(provider, format))))
        await get().refreshSettings();
    },

    updatePostProcessApiKey: async (provider, key) => {
      clearOptions(provider);
      if (await step('post_process_api_key:' + provider, 'change_post_process_api_key_setting', () => unwrap(commands.changePostProcessApiKeySetting(provider, key))))
        await get().refreshSettings();
    },

    updatePostProcessModel: async (provider, model) => {
      if (await step('post_process_model:' + provider, 'change_post_process_model_setting', () => unwrap(commands.changePostProcessModelSetting(provider, model))))
        await get().refreshSettings();
    },

    fetchPostProcessModels: async (provider) => {
      mark(modelListKey + provider, true);
      try {
        const answer = await unwrap(commands.fetchPostProcessModels(provider));
        const list = Array.isArray(answer) ? answer : [];
        set((s) => ({ postProcessModelOptions: { ...s.postProcessModelOptions, [provider]: list } }));
        return list;
      } catch (error) {
        console.error('Failed to fetch models:', error);
        return [];
      } finally {
        mark(modelListKey + provider, false);
      }
    },

    refreshAudioDevices: async () => {
      try {
        set({ audioDevices: deviceList(await unwrap(commands.getAvailableMicrophones())) });
      } catch (error) {
        console.error('Failed to load microphones:', error);
        set({ audioDevices: [defaultDevice] });
      }
    },

    refreshOutputDevices: async () => {
      try {
        set({ outputDevices: deviceList(await unwrap(commands.getAvailableOutputDevices())) });
      } catch (error) {
        console.error('Failed to load output devices:', error);
        set({ outputDevices: [defaultDevice] });
      }
    },

    playTestSound: async (kind) => {
      try {
        await commands.playTestSound(kind);
      } catch (error) {
        console.error('Failed to play test sound:', error);
      }
    },

    checkCustomSounds: async () => {
      try {
        const sounds = await commands.checkCustomSounds();
        set({ customSounds: { start: sounds?.start === true, stop: sounds?.stop === true } });
      } catch (error) {
        console.error('Failed to check custom sounds:', error);
      }
    },

    loadDefaultSettings: async () => {
      try {
        set({ defaultSettings: await unwrap(commands.getDefaultSettings()) });
      } catch (error) {
        console.error('Failed to load default settings:', error);
      }
    },

    loadUpdateChecksLocked: async () => {
      try {
        set({ updateChecksLocked: (await commands.isUpdateChecksLocked()) === true });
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
  readBefore = false;
  readsAsked = newestShown = staleUpTo = changing = 0;
  readAfterChanges = false;
  forgetStartSettings();
}

// Reads the settings store; starts its first read when nothing has answered yet.
export function useSettings(): SettingsState {
  const state = useSettingsStore();
  useEffect(() => {
    if (state.isLoading) void state.initialize();
  }, [state.isLoading, state.initialize]);
  return state;
}
