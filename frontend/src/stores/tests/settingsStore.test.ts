// @vitest-environment node

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { backend, settle } from '../../testing/fakeBackend';

vi.mock('../../theme/ipc', async () => {
  const { backend } = await import('../../testing/fakeBackend');
  return { invoke: backend.invoke, listen: backend.listen };
});
const toastError = vi.fn();
vi.mock('sonner', () => ({ toast: Object.assign(vi.fn(), { error: (...a: unknown[]) => toastError(...a), success: vi.fn(), info: vi.fn() }) }));

import { resetSettingsStoreForTests, setterFor, useSettingsStore, type AppSettings, type SettingKey } from '../settingsStore';
import { i18n } from '../../theme/i18n';

const transcribe = { id: 'transcribe', name: 'Transcribe', description: '', default_binding: 'ctrl+space' };
const initial: AppSettings = {
  debug_mode: false,
  selected_microphone: 'USB Mic',
  theme: 'system',
  bindings: { transcribe: { ...transcribe, current_binding: 'ctrl+space' } },
};

beforeEach(() => {
  backend.reset();
  toastError.mockReset();
  resetSettingsStoreForTests();
  useSettingsStore.setState({ settings: structuredClone(initial), isLoading: false, isUpdating: {} });
});
afterEach(() => vi.restoreAllMocks());

describe('the command behind each setting', () => {
  it.each([
    ['selected_microphone', 'Default', 'set_selected_microphone', { deviceName: 'default' }],
    ['selected_microphone', null, 'set_selected_microphone', { deviceName: 'default' }],
    ['selected_microphone', 'USB Mic', 'set_selected_microphone', { deviceName: 'USB Mic' }],
    ['selected_output_device', 'Default', 'set_selected_output_device', { deviceName: 'default' }],
    ['clamshell_microphone', 'Default', 'set_clamshell_microphone', { deviceName: 'default' }],
    ['debug_mode', true, 'change_debug_mode_setting', { enabled: true }],
    ['app_language', 'en', 'change_app_language_setting', { language: 'en' }],
    ['hold_threshold_ms', 250, 'change_hold_threshold_ms_setting', { ms: 250 }],
    ['always_on_microphone', true, 'update_microphone_mode', { alwaysOn: true }],
    ['selected_channel', undefined, 'set_selected_channel', { channel: null }],
    ['transcribe_gpu_device', '1', 'change_transcribe_gpu_device', { device: '1' }],
    ['extra_recording_buffer_ms', 300, 'change_extra_recording_buffer_setting', { ms: 300 }],
    ['post_process_selected_prompt_id', 'p1', 'set_post_process_selected_prompt', { id: 'p1' }],
  ])('%s = %j calls %s %j', async (key, value, command, args) => {
    backend.answer(command, { ok: null });
    await setterFor(key as SettingKey, value as never)?.();
    expect(backend.calls).toEqual([{ command, args }]);
  });

  it('has none for keys that other operations store', () => {
    expect(setterFor('bindings', {})).toBeNull();
    expect(setterFor('selected_model', 'x')).toBeNull();
    // @ts-expect-error a key the record does not have, as an untyped caller could pass it
    expect(setterFor('toString', 1)).toBeNull();
  });

  it('takes only the value type the record gives a key', () => {
    // @ts-expect-error a switch takes a boolean
    expect(setterFor('debug_mode', 'yes')).not.toBeNull();
    // @ts-expect-error the paste method is one of its names
    expect(setterFor('paste_method', 'shift_insert_typo')).not.toBeNull();
  });
});

describe('updateSetting', () => {
  it('writes at once and keeps the value when the back end accepts', async () => {
    backend.answer('set_selected_microphone', { ok: null });
    const done = useSettingsStore.getState().updateSetting('selected_microphone', 'Default');
    expect(useSettingsStore.getState().settings?.selected_microphone).toBe('Default');
    expect(useSettingsStore.getState().isUpdatingKey('selected_microphone')).toBe(true);
    await done;
    expect(backend.calls).toEqual([{ command: 'set_selected_microphone', args: { deviceName: 'default' } }]);
    expect(useSettingsStore.getState().settings?.selected_microphone).toBe('Default');
    expect(useSettingsStore.getState().isUpdatingKey('selected_microphone')).toBe(false);
    expect(toastError).not.toHaveBeenCalled();
  });

  it('puts the previous value back and notifies when the back end refuses', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    backend.answer('set_selected_microphone', { err: 'device busy' });
    await useSettingsStore.getState().updateSetting('selected_microphone', 'Default');
    expect(useSettingsStore.getState().settings?.selected_microphone).toBe('USB Mic');
    expect(toastError).toHaveBeenCalledWith(i18n.t('kvisl_common.saveFailed'), expect.anything());
  });

  it('treats a transport failure like a refusal', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    backend.answer('change_theme_setting', () => {
      throw new Error('Failed to fetch');
    });
    await useSettingsStore.getState().updateSetting('theme', 'dark');
    expect(useSettingsStore.getState().settings?.theme).toBe('system');
    expect(toastError).toHaveBeenCalledTimes(1);
  });

  it('re-throws for the keys whose callers must hear of a refusal', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    backend.answer('change_vad_backend_setting', { err: 'unknown backend' });
    await expect(useSettingsStore.getState().updateSetting('vad_backend', 'earshot')).rejects.toBe('unknown backend');
  });

  it('changes bindings locally without calling anything or warning', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const bindings = { transcribe: { ...transcribe, current_binding: 'alt+space' } };
    await useSettingsStore.getState().updateSetting('bindings', bindings);
    expect(backend.calls).toEqual([]);
    expect(warn).not.toHaveBeenCalled();
    expect(useSettingsStore.getState().settings?.bindings).toEqual(bindings);
  });

  it('warns about a key without a command', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    // @ts-expect-error a key the record does not have, as an untyped caller could pass it
    await useSettingsStore.getState().updateSetting('no_such_key', 1);
    expect(backend.calls).toEqual([]);
    expect(warn).toHaveBeenCalledWith('No handler for setting:', 'no_such_key');
  });
});

describe('updateBinding', () => {
  it.each([
    ['an error value', { err: 'in use' }],
    ['an answer without success', { ok: { success: false, error: 'reserved by the system' } }],
  ])('puts the old binding back and throws on %s', async (_, answer) => {
    backend.answer('change_binding', answer);
    await expect(useSettingsStore.getState().updateBinding('transcribe', 'f9')).rejects.toBeTruthy();
    expect(useSettingsStore.getState().settings?.bindings?.transcribe?.current_binding).toBe('ctrl+space');
  });

  it('keeps the new binding when the back end accepts', async () => {
    backend.answer('change_binding', { ok: { success: true } });
    await useSettingsStore.getState().updateBinding('transcribe', 'f9');
    expect(backend.calls).toEqual([{ command: 'change_binding', args: { id: 'transcribe', binding: 'f9' } }]);
    expect(useSettingsStore.getState().settings?.bindings?.transcribe?.current_binding).toBe('f9');
  });
});

describe('a read older than the page\'s own change', () => {
  // The back end's record, and reads that answer when the test lets them.
  function heldReads() {
    const held: Array<() => void> = [];
    let stored = 'ctrl+space';
    backend
      .answer('change_binding', (args) => {
        stored = args.binding as string;
        return { success: true };
      })
      .answer('get_app_settings', () => {
        const record = structuredClone(initial);
        record.bindings!.transcribe!.current_binding = stored;
        return new Promise((resolve) => held.push(() => resolve(record)));
      });
    return held;
  }
  const shown = () => useSettingsStore.getState().settings?.bindings?.transcribe?.current_binding;
  // The page start's own read, answered at once.
  async function firstRead(held: Array<() => void>) {
    const read = useSettingsStore.getState().refreshSettings();
    await settle();
    held.shift()!();
    await read;
  }

  it.each([
    ['asked before the change and answered after it', false],
    ['asked while the change is under way', true],
  ])('never puts the old binding back: %s, and the page reads again', async (_, during) => {
    const held = heldReads();
    const store = useSettingsStore.getState();
    await firstRead(held);
    let read: Promise<boolean> | undefined;
    if (!during) read = store.refreshSettings();
    const change = store.updateBinding('transcribe', 'ctrl+shift+k');
    if (during) read = store.refreshSettings();
    await change;
    held.shift()!(); // the older read answers with the old record
    await read;
    expect(shown()).toBe('ctrl+shift+k');
    await settle();
    expect(held).toHaveLength(1); // read again, after the change
    held.shift()!();
    await settle();
    expect(shown()).toBe('ctrl+shift+k');
  });

  it('an answer older than one already shown never replaces it', async () => {
    const held: Array<() => void> = [];
    let reads = 0;
    backend.answer('get_app_settings', () => {
      const theme = ['system', 'light', 'dark'][reads++];
      return new Promise((resolve) => held.push(() => resolve({ ...structuredClone(initial), theme })));
    });
    await firstRead(held);
    const store = useSettingsStore.getState();
    const older = store.refreshSettings();
    const newer = store.refreshSettings();
    await settle();
    held[1](); // the newer read answers first
    await newer;
    held[0]();
    await older;
    expect(useSettingsStore.getState().settings?.theme).toBe('dark');
  });
});

describe('reading and following the back end', () => {
  it('fills defaults, lists devices behind the default entry, and re-reads on settings-changed', async () => {
    useSettingsStore.setState({ settings: null, isLoading: true });
    let reads = 0;
    backend
      .answer('get_default_settings', { ok: { theme: 'system' } })
      .answer('get_app_settings', () => ({ theme: reads++ === 0 ? 'light' : 'dark' }))
      .answer('check_custom_sounds', { ok: { start: true, stop: false } })
      .answer('is_update_checks_locked', { err: 'not here' })
      .answer('get_available_microphones', {
        ok: [
          { index: 'default', name: 'default', is_default: true },
          { index: '1', name: 'USB Mic', is_default: false },
        ],
      });
    await useSettingsStore.getState().initialize();
    const s = useSettingsStore.getState();
    expect(s.isLoading).toBe(false);
    expect(s.settings).toMatchObject({
      theme: 'light',
      always_on_microphone: false,
      selected_microphone: 'Default',
      clamshell_microphone: 'Default',
      selected_output_device: 'Default',
    });
    expect(s.customSounds).toEqual({ start: true, stop: false });
    expect(s.updateChecksLocked).toBe(false);

    backend.emit('settings-changed', { setting: 'selected_microphone' });
    await settle();
    expect(useSettingsStore.getState().settings?.theme).toBe('dark');
    expect(useSettingsStore.getState().audioDevices.map((d) => d.name)).toEqual(['Default', 'USB Mic']);
  });

  it('ends loading without a record when the first read fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    useSettingsStore.setState({ settings: null, isLoading: true });
    await useSettingsStore.getState().refreshSettings();
    expect(useSettingsStore.getState()).toMatchObject({ settings: null, isLoading: false });
  });

  it('restores the provider when choosing it fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    useSettingsStore.setState({ settings: { post_process_provider_id: 'openai' }, postProcessModelOptions: { groq: ['a'] } });
    backend.answer('set_post_process_provider', { err: 'no such provider' });
    await useSettingsStore.getState().setPostProcessProvider('groq');
    expect(useSettingsStore.getState().settings?.post_process_provider_id).toBe('openai');
    expect(useSettingsStore.getState().postProcessModelOptions.groq).toBeUndefined();
  });

  it('forgets the model when the endpoint changes, and stops at a failing step', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    backend.answer('change_post_process_base_url_setting', { ok: null }).answer('change_post_process_model_setting', { err: 'x' });
    await useSettingsStore.getState().updatePostProcessBaseUrl('custom', 'http://localhost:8080');
    expect(backend.calls.map((c) => c.command)).toEqual(['change_post_process_base_url_setting', 'change_post_process_model_setting']);
    expect(backend.calls[1].args).toEqual({ providerId: 'custom', model: '' });
  });
});
