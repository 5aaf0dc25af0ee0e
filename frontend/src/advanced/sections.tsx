// The sections general, advanced, debug and about of the advanced page.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../theme/bindings/commands.gen';
import { languages as interfaceLanguages, normalise } from '../theme/i18n';
import { applyTheme, type ThemeChoice } from '../lib/theme';
import { notifyError, notifyInfo } from '../lib/notify';
import type { Platform } from '../lib/platform';
import { normaliseCode } from '../catalog/catalog';
import { entryFor, searchLanguages, suggestedLanguages } from '../catalog/languages';
import { useModelStore, type ModelInfo } from '../stores/modelStore';
import { useSettingsStore, type AppSettings, type SettingKey, type SettingWrite } from '../stores/settingsStore';
import type { LogLevel, ModelUnloadTimeout, SoundTheme, VadBackend } from '../theme/bindings/types.gen';
import { LiveLogs } from './LiveLogs';
import { Group, Row, Select, SelectRow, SliderRow, SwitchRow, useBusy, type Option } from './rows';
import {
  acceleratorChoice, acceleratorOptions, acceleratorWrites, addCustomWord, autoSubmitWrites, historyLimitOf, pasteMethods,
  shownAutoSubmit, shownLanguage, type Accelerators,
} from './rules';
import { ShortcutRow } from './ShortcutRow';
import { joinedLanguageNames, selectableLanguages, spokenLanguageName, spokenMatches, weakLanguagesText } from './spokenLanguages';
import { useAppVersion } from './version';

import type { DebugTools } from './debugTools';
import { unwrap } from '../theme/bindings/shapes';

const useSetting = <K extends SettingKey>(key: K) => useSettingsStore((s) => s.settings?.[key]);
const save = <K extends SettingKey>(key: K, value: AppSettings[K]) => useSettingsStore.getState().updateSetting(key, value);

async function saveInOrder(writes: SettingWrite[]) {
  for (const [key, value] of writes) await save<SettingKey>(key, value);
}

// ---- general

function SpokenLanguagesRow() {
  const { t, i18n } = useTranslation();
  const stored = useSetting('spoken_languages');
  const chosen = Array.isArray(stored) ? (stored as string[]).filter((c) => typeof c === 'string') : [];
  const [query, setQuery] = useState('');
  const [focused, setFocused] = useState(false);
  const listRef = useRef<HTMLUListElement>(null);
  const lang = i18n.language;
  const name = (code: string) => spokenLanguageName(code, lang);
  const { matches, suggested, already } = useMemo(() => spokenMatches(chosen, query, lang, suggestedLanguages()), [chosen.join(','), query, lang]);
  const weak = useMemo(() => weakLanguagesText(chosen, lang), [chosen.join(','), lang]);
  const canRemove = chosen.length > 1;
  const change = (next: string[]) => {
    void save('spoken_languages', next);
    listRef.current?.scrollTo?.({ top: 0 });
  };
  const add = (code: string) => {
    change([...chosen, code]);
    setQuery('');
  };
  return (
    <Row title={t('settings.general.preferredLanguages')} description={t('settings.general.preferredLanguages.description')} stacked testId="spoken_languages">
      <div className="adv-chips" onFocus={() => setFocused(true)} onBlur={(e) => !e.currentTarget.contains(e.relatedTarget as Node) && setFocused(false)}>
        {chosen.map((c) => (
          <span key={c} className="adv-chip" data-language={c}>
            {name(c)}
            {canRemove ? (
              <button type="button" aria-label={t('languagePicker.remove', { language: name(c) })} onClick={() => change(chosen.filter((x) => x !== c))}>
                ×
              </button>
            ) : null}
          </span>
        ))}
        <input
          className="adv-input adv-chip-input"
          value={query}
          aria-label={t('settings.general.preferredLanguages')}
          placeholder={chosen.length > 0 ? t('languagePicker.addAnother') : t('languagePicker.search')}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.nativeEvent.isComposing) return;
            if (e.key === 'Enter' && query.trim() && matches[0]) {
              e.preventDefault();
              add(matches[0].code);
            } else if (e.key === 'Backspace' && !query && canRemove) change(chosen.slice(0, -1));
            else if (e.key === 'Escape') {
              if (query) setQuery('');
              else (e.target as HTMLInputElement).blur();
            }
          }}
        />
        {focused || chosen.length === 0 ? (
          // A stop of its own, so that a long list of matches scrolls by keyboard too.
          <ul className="adv-chip-list" ref={listRef} tabIndex={0} aria-label={t('settings.general.preferredLanguages')} data-language-matches="">
            {matches.length === 0 ? (
              <li className="adv-muted">
                {already.length > 0
                  ? t('languagePicker.alreadyAdded', { count: already.length, languages: joinedLanguageNames(already, lang) })
                  : t('settings.general.preferredLanguages.noMatch', { query })}
              </li>
            ) : null}
            {matches.map((entry) => {
              const shown = name(entry.code);
              return (
                <li
                  key={entry.code}
                  data-language={entry.code}
                  className={'adv-option adv-option-row' + (entry.code === suggested ? ' adv-option-on' : '')}
                  onMouseDown={(e) => e.preventDefault()}
                  onClick={() => add(entry.code)}
                >
                  <span>{shown}</span>
                  {entry.native.toLocaleLowerCase() !== shown.toLocaleLowerCase() ? <span className="adv-language-native" lang={entry.code}>{entry.native}</span> : null}
                </li>
              );
            })}
          </ul>
        ) : null}
        {weak ? <p className="adv-weak">{t('settings.general.preferredLanguages.weak', { languages: weak })}</p> : null}
      </div>
    </Row>
  );
}

function SelectedLanguageRow({ model }: { model: Pick<ModelInfo, 'supported_languages' | 'supports_language_detection'> }) {
  const { t, i18n } = useTranslation();
  const raw = String(useSetting('selected_language') ?? 'auto');
  // A language the interface does not offer keeps its own code.
  const stored = normalise(raw) ?? (raw.trim().toLowerCase() || 'auto');
  const storedSpoken = useSetting('spoken_languages');
  const spoken = Array.isArray(storedSpoken) ? (storedSpoken as string[]) : [];
  const supported = Array.isArray(model.supported_languages) ? model.supported_languages : [];
  const detects = model.supports_language_detection === true;
  const shown = shownLanguage(stored, spoken, supported, detects);
  const lang = i18n.language;
  const options: Option[] = useMemo(
    () => [
      ...(supported.length === 0 || detects ? [{ value: 'auto', label: t('settings.general.language.auto') }] : []),
      ...selectableLanguages(supported, spoken).map((c) => ({ value: c, label: spokenLanguageName(c, lang) })),
    ],
    [supported.join(','), spoken.join(','), detects, lang, t],
  );
  const search = useMemo(
    () => ({
      placeholder: t('settings.general.language.searchPlaceholder'),
      noResults: t('settings.general.language.noResults'),
      filter: (all: Option[], query: string) => {
        const q = query.trim().toLowerCase();
        if (!q) return all;
        const hits = new Set(searchLanguages(query, lang, all.filter((o) => o.value !== 'auto').map((o) => entryFor(o.value))).map((e) => e.code));
        return all.filter((o) => (o.value === 'auto' ? o.label.toLowerCase().includes(q) : hits.has(normaliseCode(o.value))));
      },
    }),
    [lang, t],
  );
  return (
    <SelectRow
      setting="selected_language"
      title={t('settings.general.language')}
      description={t('settings.general.language.description')}
      options={options}
      shown={shown}
      search={search}
      reset
    />
  );
}

type DeviceSettingKey = 'selected_microphone' | 'clamshell_microphone' | 'selected_output_device';

function MicrophoneRow({ setting, title, description, output, disabled }: { setting: DeviceSettingKey; title: string; description: string; output?: boolean; disabled?: boolean }) {
  const { t } = useTranslation();
  const devices = useSettingsStore((s) => (output ? s.outputDevices : s.audioDevices));
  const value = useSetting(setting);
  const current = value === undefined || value === null || value === 'default' ? 'Default' : String(value);
  const options = devices.map((d) => ({ value: d.name, label: d.name === 'Default' ? t('settings.sound.microphone.default') : d.name }));
  const refresh = () => {
    const store = useSettingsStore.getState();
    void (output ? store.refreshOutputDevices() : store.refreshAudioDevices());
  };
  return (
    <SelectRow
      setting={setting}
      title={title}
      description={description}
      options={options}
      shown={current}
      onOpen={refresh}
      disabled={disabled}
      placeholder={devices.length === 0 ? t('settings.sound.microphone.loading') : t('settings.sound.microphone.placeholder')}
      reset
    />
  );
}

function ChannelRow() {
  const { t } = useTranslation();
  const microphone = String(useSetting('selected_microphone') ?? 'Default');
  const channel = useSetting('selected_channel');
  const [count, setCount] = useState(1);
  useEffect(() => {
    let alive = true;
    setCount(1);
    unwrap(commands.getMicrophoneChannels(microphone === 'Default' ? 'default' : microphone)).then(
      (n) => alive && typeof n === 'number' && setCount(n),
      (error) => console.error('Failed to get microphone channel count:', error),
    );
    return () => {
      alive = false;
    };
  }, [microphone]);
  if (count <= 1) return null;
  const options: Option[] = [
    { value: 'average', label: t('settings.sound.channel.average') },
    ...Array.from({ length: count }, (_, i) => ({ value: String(i), label: t('settings.sound.channel.channel', { n: i + 1 }) })),
  ];
  const shown = typeof channel === 'number' && channel < count ? String(channel) : 'average';
  return (
    <SelectRow
      setting="selected_channel"
      title={t('settings.sound.channel')}
      description={t('settings.sound.channel.description')}
      options={options}
      shown={shown}
      onChoose={(v) => void save('selected_channel', v === 'average' ? null : Number(v)).catch(() => {})}
    />
  );
}

export function GeneralSection({ platform }: { platform: Platform }) {
  const { t } = useTranslation();
  const activation = useSetting('shortcut_activation');
  const spoken = useSetting('spoken_languages') ?? [];
  const script = useSetting('chinese_script') ?? 'as_transcribed';
  const audioFeedback = useSetting('audio_feedback') === true;
  const models = useModelStore((s) => s.models);
  const currentModel = useModelStore((s) => s.currentModel);
  const model = models.find((m) => m.id === currentModel);
  const showScript = spoken.some((l) => l === 'zh' || l === 'yue' || l.startsWith('zh-')) || script !== 'as_transcribed';
  return (
    <>
      <Group title={t('settings.general.title')}>
        <ShortcutRow id="transcribe" platform={platform} />
        <SelectRow
          setting="shortcut_activation"
          title={t('settings.general.shortcutActivation')}
          description={t('settings.general.shortcutActivation.description')}
          fallback="hold_or_toggle"
          options={[
            { value: 'hold_or_toggle', label: t('settings.general.shortcutActivation.options.holdOrToggle'), description: t('settings.general.shortcutActivation.descriptions.hold_or_toggle') },
            { value: 'push_to_talk', label: t('settings.general.shortcutActivation.options.pushToTalk'), description: t('settings.general.shortcutActivation.descriptions.push_to_talk') },
            { value: 'toggle', label: t('settings.general.shortcutActivation.options.toggle'), description: t('settings.general.shortcutActivation.descriptions.toggle') },
            // The product's own default, listed while it is the stored value so that it shows.
            ...(activation === 'hold_or_double_tap'
              ? [{ value: 'hold_or_double_tap', label: t('settings.general.shortcutActivation.options.holdOrDoubleTap'), description: t('settings.general.shortcutActivation.descriptions.hold_or_double_tap') }]
              : []),
          ]}
        />
        {platform !== 'linux' ? <ShortcutRow id="cancel" platform={platform} /> : null}
      </Group>
      <Group title={t('settings.languages.title')}>
        <SpokenLanguagesRow />
        {showScript ? (
          <SelectRow
            setting="chinese_script"
            title={t('settings.advanced.chineseScript')}
            description={t('settings.advanced.chineseScript.description')}
            fallback="as_transcribed"
            options={[
              { value: 'simplified', label: '简体 ' + t('settings.advanced.chineseScript.options.simplified') },
              { value: 'traditional_tw', label: '繁體 ' + t('settings.advanced.chineseScript.options.traditionalTw') },
              { value: 'traditional_hk', label: '繁體 ' + t('settings.advanced.chineseScript.options.traditionalHk') },
              { value: 'as_transcribed', label: t('settings.advanced.chineseScript.options.asTranscribed') },
            ]}
          />
        ) : null}
      </Group>
      {model && (model.supports_language_selection || model.supports_translation) ? (
        <Group title={t('settings.modelSettings.title', { model: model.name ?? model.id })}>
          {model.supports_language_selection ? <SelectedLanguageRow model={model} /> : null}
          {model.supports_translation ? (
            <SwitchRow setting="translate_to_english" title={t('settings.advanced.translateToEnglish')} description={t('settings.advanced.translateToEnglish.description')} />
          ) : null}
        </Group>
      ) : null}
      <Group title={t('settings.sound.title')}>
        <MicrophoneRow setting="selected_microphone" title={t('settings.sound.microphone')} description={t('settings.sound.microphone.description')} />
        <ChannelRow />
        <SwitchRow setting="mute_while_recording" title={t('settings.debug.muteWhileRecording')} description={t('settings.debug.muteWhileRecording.description')} />
        <SwitchRow setting="audio_feedback" title={t('settings.sound.audioFeedback')} description={t('settings.sound.audioFeedback.description')} />
        <MicrophoneRow
          setting="selected_output_device"
          output
          title={t('settings.sound.outputDevice')}
          description={t('settings.sound.outputDevice.description')}
          disabled={!audioFeedback}
        />
        <SliderRow
          setting="audio_feedback_volume"
          title={t('settings.sound.volume')}
          description={t('settings.sound.volume.description')}
          min={0}
          max={1}
          step={0.01}
          fallback={0.5}
          format={(v) => `${Math.round(v * 100)}%`}
          disabled={!audioFeedback}
        />
      </Group>
    </>
  );
}

// ---- advanced

function ExternalScriptField() {
  const { t } = useTranslation();
  const stored = String(useSetting('external_script_path') ?? '');
  const [text, setText] = useState(stored);
  const saved = useRef(stored);
  // A path is saved when the field is left or on Enter; a refusal is shown once by the store and
  // the typed text stays for correcting.
  const commit = () => {
    if (text === saved.current) return;
    saved.current = text;
    void save('external_script_path', text);
  };
  return (
    <input
      className="adv-input"
      data-setting="external_script_path"
      value={text}
      placeholder={t('settings.advanced.pasteMethod.externalScriptPlaceholder')}
      onChange={(e) => setText(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => e.key === 'Enter' && commit()}
    />
  );
}

function TypingToolRow() {
  const { t } = useTranslation();
  const [tools, setTools] = useState<string[]>([]);
  useEffect(() => {
    commands.getAvailableTypingTools().then(
      (list) => setTools(Array.isArray(list) ? list : []),
      () => setTools([]),
    );
  }, []);
  return (
    <SelectRow
      setting="typing_tool"
      title={t('settings.advanced.typingTool')}
      description={t('settings.advanced.typingTool.description')}
      fallback="auto"
      options={[{ value: 'auto', label: t('settings.advanced.typingTool.options.auto') }, ...tools.filter((x) => x !== 'auto').map((x) => ({ value: x, label: x }))]}
    />
  );
}

function CustomWordsRow() {
  const { t } = useTranslation();
  const stored = useSetting('custom_words');
  const words = Array.isArray(stored) ? (stored as string[]) : [];
  const [input, setInput] = useState('');
  const add = () => {
    const result = addCustomWord(words, input);
    if (result.kind === 'duplicate') notifyError('settings.advanced.customWords.duplicate', { values: { word: result.word } });
    if (result.kind !== 'saved') return;
    void save('custom_words', result.words);
    setInput('');
  };
  return (
    <Row title={t('settings.advanced.customWords')} description={t('settings.advanced.customWords.description')} stacked testId="custom_words">
      <div className="adv-words">
        <div className="adv-words-add">
          <input
            className="adv-input"
            value={input}
            placeholder={t('settings.advanced.customWords.placeholder')}
            onChange={(e) => setInput(e.target.value)}
            onKeyDown={(e) => e.key === 'Enter' && add()}
          />
          <button type="button" className="kv-button" onClick={add}>
            {t('settings.advanced.customWords.add')}
          </button>
        </div>
        <div className="adv-chips">
          {words.map((w) => (
            <button
              key={w}
              type="button"
              className="adv-chip"
              dir="auto"
              aria-label={t('settings.advanced.customWords.remove', { word: w })}
              onClick={() => void save('custom_words', words.filter((x) => x !== w))}
            >
              {w} ×
            </button>
          ))}
        </div>
      </div>
    </Row>
  );
}

function HistoryLimitRow() {
  const { t } = useTranslation();
  const stored = useSetting('history_limit');
  const [text, setText] = useState(String(typeof stored === 'number' ? stored : 5));
  useEffect(() => setText(String(typeof stored === 'number' ? stored : 5)), [stored]);
  return (
    <Row title={t('settings.debug.historyLimit')} description={t('settings.debug.historyLimit.description')} testId="history_limit">
      <input
        className="adv-input adv-number"
        aria-label={t('settings.debug.historyLimit')}
        type="number"
        min={0}
        max={1000}
        data-setting="history_limit"
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          const n = historyLimitOf(e.target.value);
          if (n !== null) void save('history_limit', n);
        }}
      />
      <span className="adv-muted">{t('settings.debug.historyLimit.entries')}</span>
    </Row>
  );
}

function KeyboardImplementationRow() {
  const { t } = useTranslation();
  const current = String(useSetting('keyboard_implementation') ?? 'global_shortcut');
  const choose = async (value: string) => {
    if (value === current) return;
    try {
      const answer = await commands.changeKeyboardImplementationSetting(value);
      if (answer.status === 'error') {
        console.error('Failed to update keyboard implementation:', answer.error);
        notifyError(answer.error);
      } else if (answer.data.reset_bindings.length > 0) {
        notifyInfo('settings.debug.keyboardImplementation.bindingsReset');
      }
      await useSettingsStore.getState().refreshSettings();
    } catch (error) {
      console.error('Failed to update keyboard implementation:', error);
      notifyError(String(error));
    }
  };
  return (
    <SelectRow
      setting="keyboard_implementation"
      title={t('settings.debug.keyboardImplementation')}
      description={t('settings.debug.keyboardImplementation.description')}
      shown={current}
      options={[
        { value: 'global_shortcut', label: t('settings.debug.keyboardImplementation.options.framework') },
        { value: 'vimse_keys', label: 'Vimse Keys' },
      ]}
      onChoose={(v) => void choose(v)}
    />
  );
}

function AcceleratorRow() {
  const { t } = useTranslation();
  const accelerator = useSetting('transcribe_accelerator') ?? 'auto';
  const device = useSetting('transcribe_gpu_device');
  const [answer, setAnswer] = useState<Accelerators>({ transcribe: ['auto'], gpu_devices: [] });
  useEffect(() => {
    commands.getAvailableAccelerators().then(
      (a) => a && Array.isArray(a.transcribe) && setAnswer({ transcribe: a.transcribe, gpu_devices: Array.isArray(a.gpu_devices) ? a.gpu_devices : [] }),
      (error) => console.error('Failed to read accelerators:', error),
    );
  }, []);
  const options = useMemo(() => acceleratorOptions(answer).map((o) => ({ value: o.value, label: o.labelKey ? t(o.labelKey) : o.label })), [answer, t]);
  return (
    <SelectRow
      setting="transcribe_accelerator"
      title={t('settings.advanced.acceleration.transcribe')}
      description={t('settings.advanced.acceleration.transcribe.description')}
      options={options}
      shown={acceleratorChoice(accelerator, device, options)}
      onChoose={(v) => void saveInOrder(acceleratorWrites(v))}
    />
  );
}

export function AdvancedSection({ platform }: { platform: Platform }) {
  const { t } = useTranslation();
  const debugMode = useSetting('debug_mode') === true;
  const style = useSetting('overlay_style') ?? 'live';
  const position = useSetting('overlay_position');
  const pasteMethod = String(useSetting('paste_method') ?? 'ctrl_v');
  const experimental = useSetting('experimental_enabled') === true;
  const autoSubmit = useSetting('auto_submit');
  const autoSubmitKey = useSetting('auto_submit_key');
  const pc = platform !== 'macos';
  const unloadOptions = ['never', 'immediately', 'min2', 'min5', 'min10', 'min15', 'hour1', ...(debugMode ? ['sec15'] : [])];
  const modifier = platform === 'macos' ? 'Cmd' : 'Ctrl';
  return (
    <>
      <Group title={t('settings.advanced.groups.app')}>
        <SwitchRow setting="start_hidden" title={t('settings.advanced.startHidden')} description={t('settings.advanced.startHidden.description')} />
        <SwitchRow setting="autostart_enabled" title={t('settings.advanced.autostart')} description={t('settings.advanced.autostart.description')} />
        <SwitchRow
          setting="show_tray_icon"
          fallback
          title={pc ? t('kvisl_settings.innstillinger.trayIconPc') : t('settings.advanced.showTrayIcon')}
          description={pc ? t('kvisl_settings.innstillinger.trayIconPcHelp') : t('settings.advanced.showTrayIcon.description')}
        />
        <SelectRow
          setting="overlay_style"
          title={t('settings.advanced.overlay.style')}
          description={t('settings.advanced.overlay.style.description')}
          fallback="live"
          options={['none', 'minimal', 'live'].map((v) => ({ value: v, label: t(`settings.advanced.overlay.style.options.${v}`) }))}
        />
        {style !== 'none' ? (
          <SelectRow
            setting="overlay_position"
            title={t('settings.advanced.overlay.position')}
            description={t('settings.advanced.overlay.position.description')}
            shown={position === 'top' ? 'top' : 'bottom'}
            options={['bottom', 'top'].map((v) => ({ value: v, label: t(`settings.advanced.overlay.position.options.${v}`) }))}
          />
        ) : null}
        <SelectRow
          setting="model_unload_timeout"
          title={t('settings.advanced.modelUnload')}
          description={t('settings.advanced.modelUnload.description')}
          fallback="never"
          options={unloadOptions.map((v) => ({ value: v, label: t(`settings.advanced.modelUnload.options.${v}`) }))}
          onChoose={(v) =>
            void unwrap(commands.setModelUnloadTimeout(v as ModelUnloadTimeout)).then(
              () =>
                useSettingsStore.setState((s) => (s.settings ? { settings: { ...s.settings, model_unload_timeout: v as ModelUnloadTimeout } } : {})),
              (error) => console.error('Failed to update model unload timeout:', error),
            )
          }
        />
        <SwitchRow setting="experimental_enabled" title={t('settings.advanced.experimentalToggle')} description={t('settings.advanced.experimentalToggle.description')} />
      </Group>
      <Group title={t('settings.advanced.groups.output')}>
        <SelectRow
          setting="paste_method"
          title={t('settings.advanced.pasteMethod')}
          description={t('settings.advanced.pasteMethod.description')}
          fallback="ctrl_v"
          options={pasteMethods(platform, pasteMethod).map((o) => ({ value: o.value, label: t(o.labelKey, { modifier }), disabled: o.disabled }))}
        />
        {pasteMethod === 'external_script' ? (
          <Row title={t('settings.advanced.pasteMethod.externalScript')} description={t('settings.advanced.pasteMethod.externalScriptDescription')}>
            <ExternalScriptField />
          </Row>
        ) : null}
        {platform === 'linux' && pasteMethod === 'direct' ? <TypingToolRow /> : null}
        <SelectRow
          setting="clipboard_handling"
          title={t('settings.advanced.clipboardHandling')}
          description={t('settings.advanced.clipboardHandling.description')}
          fallback="dont_modify"
          options={[
            { value: 'dont_modify', label: t('settings.advanced.clipboardHandling.options.dontModify') },
            { value: 'copy_to_clipboard', label: t('settings.advanced.clipboardHandling.options.copyToClipboard') },
          ]}
        />
        <SelectRow
          setting="auto_submit"
          title={t('settings.advanced.autoSubmit')}
          description={t('settings.advanced.autoSubmit.description')}
          shown={shownAutoSubmit(autoSubmit, autoSubmitKey)}
          options={[
            { value: 'off', label: t('settings.advanced.autoSubmit.options.off') },
            { value: 'enter', label: t('settings.advanced.autoSubmit.options.enter') },
            { value: 'ctrl_enter', label: t('settings.advanced.autoSubmit.options.ctrlEnter') },
            { value: 'cmd_enter', label: platform === 'macos' ? t('settings.advanced.autoSubmit.options.cmdEnter') : t('settings.advanced.autoSubmit.options.superEnter') },
          ]}
          onChoose={(v) => void saveInOrder(autoSubmitWrites(v, autoSubmit))}
        />
      </Group>
      <Group title={t('settings.advanced.groups.transcription')}>
        <SwitchRow setting="vad_enabled" fallback title={t('settings.advanced.voiceActivityDetection')} description={t('settings.advanced.voiceActivityDetection.description')} />
        <SwitchRow setting="long_form_chunking" fallback title={t('settings.advanced.longFormChunking')} description={t('settings.advanced.longFormChunking.description')} />
        <SwitchRow setting="filler_word_removal_enabled" fallback title={t('settings.advanced.fillerWordRemoval')} description={t('settings.advanced.fillerWordRemoval.description')} />
        <CustomWordsRow />
        <SwitchRow setting="append_trailing_space" title={t('settings.debug.appendTrailingSpace')} description={t('settings.debug.appendTrailingSpace.description')} />
      </Group>
      <Group title={t('settings.advanced.groups.history')}>
        <HistoryLimitRow />
        <RetentionRow />
      </Group>
      {experimental ? (
        <Group title={t('settings.advanced.groups.experimental')}>
          <KeyboardImplementationRow />
          <AcceleratorRow />
          <SwitchRow setting="lazy_stream_close" title={t('settings.advanced.lazyStreamClose')} description={t('settings.advanced.lazyStreamClose.description')} />
          <SelectRow
            setting="vad_backend"
            title={t('settings.advanced.vadBackend')}
            description={t('settings.advanced.vadBackend.description')}
            fallback="silero"
            options={[
              { value: 'silero', label: t('settings.advanced.vadBackend.options.silero') },
              { value: 'earshot', label: t('settings.advanced.vadBackend.options.earshot') },
            ]}
            onChoose={(v) => void save('vad_backend', v as VadBackend).catch(() => {})}
          />
        </Group>
      ) : null}
    </>
  );
}

function RetentionRow() {
  const { t } = useTranslation();
  const limit = useSetting('history_limit');
  const count = typeof limit === 'number' && limit > 0 ? limit : 5;
  return (
    <SelectRow
      setting="recording_retention_period"
      title={t('settings.debug.recordingRetention')}
      description={t('settings.debug.recordingRetention.description')}
      fallback="never"
      options={[
        { value: 'never', label: t('settings.debug.recordingRetention.never') },
        { value: 'preserve_limit', label: t('settings.debug.recordingRetention.preserveLimit', { count }) },
        { value: 'days3', label: t('settings.debug.recordingRetention.days3') },
        { value: 'weeks2', label: t('settings.debug.recordingRetention.weeks2') },
        { value: 'months3', label: t('settings.debug.recordingRetention.months3') },
      ]}
    />
  );
}

// ---- debug

const screens = ['welcome', 'permissions', 'model', 'demo', 'try', 'done'];

export function DebugSection({ platform, tools, onPreviewNotes }: { platform: Platform; tools: DebugTools; onPreviewNotes: () => void }) {
  const { t } = useTranslation();
  const loaded = useSettingsStore((s) => s.settings !== null);
  const locked = useSettingsStore((s) => s.updateChecksLocked);
  const customSounds = useSettingsStore((s) => s.customSounds);
  const updateChecks = useSetting('update_checks_enabled');
  const [laptop, setLaptop] = useState(false);
  const busyUpdates = useBusy('update_checks_enabled');
  useEffect(() => {
    unwrap(commands.isLaptop()).then((v) => setLaptop(v === true), () => setLaptop(false));
    void useSettingsStore.getState().checkCustomSounds();
  }, []);
  const ms = (v: number) => `${v}ms`;
  const soundOptions: Option[] = [
    { value: 'marimba', label: 'Marimba' },
    { value: 'pop', label: 'Pop' },
    ...(customSounds.start && customSounds.stop ? [{ value: 'custom', label: 'Custom' }] : []),
  ];
  return (
    <Group title={t('settings.debug.title')}>
      <SelectRow
        setting="log_level"
        title={t('settings.debug.logLevel')}
        description={t('settings.debug.logLevel.description')}
        fallback="debug"
        disabled={!loaded}
        options={['error', 'warn', 'info', 'debug', 'trace'].map((v) => ({ value: v, label: v[0].toUpperCase() + v.slice(1) }))}
        onChoose={(v) => void save('log_level', v as LogLevel).catch((error) => console.error('Failed to update log level:', error))}
      />
      <Row title={t('settings.debug.whatsNewPreview')} description={t('settings.debug.whatsNewPreview.description')}>
        <button type="button" className="kv-button" onClick={onPreviewNotes}>
          {t('settings.debug.whatsNewPreview.button')}
        </button>
      </Row>
      <Row title={t('settings.debug.onboardingPreview')} description={t('settings.debug.onboardingPreview.description')}>
        <Select
          value={null}
          label={t('settings.debug.onboardingPreview')}
          placeholder={t('settings.debug.onboardingPreview.choose')}
          options={screens.map((s) => ({ value: s, label: t(`settings.debug.onboardingPreview.screens.${s}`) }))}
          onChange={(v) => tools.previewScreen?.(v)}
        />
      </Row>
      <Row title={t('settings.debug.onboardingRun')} description={t('settings.debug.onboardingRun.description')}>
        <button type="button" className="kv-button" data-action="onboarding-run" onClick={() => tools.runOnboardingAgain?.()}>
          {t('settings.debug.onboardingRun.button')}
        </button>
      </Row>
      <Row title={t('settings.debug.modelMigration')} description={t('settings.debug.modelMigration.description')}>
        <button type="button" className="kv-button" data-action="model-migration" onClick={() => tools.runModelMigration?.()}>
          {t('settings.debug.modelMigration.button')}
        </button>
      </Row>
      <SwitchRow
        setting="update_checks_enabled"
        fallback
        title={t('settings.debug.updateChecks')}
        description={locked === true ? t('settings.debug.updateChecks.lockedDescription') : t('settings.debug.updateChecks.description')}
        disabled={locked !== false || busyUpdates}
        checkedOverride={locked === true ? false : typeof updateChecks === 'boolean' ? updateChecks : true}
      />
      <Row title={t('settings.debug.soundTheme')} description={t('settings.debug.soundTheme.description')}>
        <SoundThemeSelect options={soundOptions} />
        <button
          type="button"
          className="kv-button"
          onClick={() =>
            void (async () => {
              await useSettingsStore.getState().playTestSound('start');
              await useSettingsStore.getState().playTestSound('stop');
            })()
          }
        >
          {t('kvisl_common.previewSoundTheme')}
        </button>
      </Row>
      <SliderRow setting="word_correction_threshold" title={t('settings.debug.wordCorrectionThreshold')} description={t('settings.debug.wordCorrectionThreshold.description')} min={0} max={1} step={0.01} fallback={0.18} format={(v) => v.toFixed(2)} reset />
      <SliderRow setting="paste_delay_ms" title={t('settings.debug.pasteDelay')} description={t('settings.debug.pasteDelay.description')} min={10} max={5000} step={10} fallback={60} format={ms} reset />
      <SliderRow setting="paste_delay_after_ms" title={t('settings.debug.pasteDelayAfter')} description={t('settings.debug.pasteDelayAfter.description')} min={10} max={5000} step={10} fallback={60} format={ms} reset />
      {platform !== 'linux' ? <SwitchRow setting="reliable_paste" title={t('settings.debug.reliablePaste')} description={t('settings.debug.reliablePaste.description')} /> : null}
      <SliderRow setting="hold_threshold_ms" title={t('settings.debug.holdThreshold')} description={t('settings.debug.holdThreshold.description')} min={100} max={1000} step={50} fallback={300} format={ms} reset />
      <SliderRow setting="extra_recording_buffer_ms" title={t('settings.debug.recordingBuffer')} description={t('settings.debug.recordingBuffer.description')} min={0} max={1500} step={50} fallback={0} format={ms} reset />
      <SwitchRow setting="always_on_microphone" title={t('settings.debug.alwaysOnMicrophone')} description={t('settings.debug.alwaysOnMicrophone.description')} />
      {laptop ? (
        <MicrophoneRow setting="clamshell_microphone" title={t('settings.debug.clamshellMicrophone')} description={t('settings.debug.clamshellMicrophone.description')} />
      ) : null}
      {/* The keyboard diagnostic row belongs to macOS builds only; this build has none. */}
      <Row title={t('settings.debug.liveLogs')} description={t('settings.debug.liveLogs.description')} stacked tooltip={false}>
        <LiveLogs />
      </Row>
    </Group>
  );
}

function SoundThemeSelect({ options: listed }: { options: Option[] }) {
  const { t } = useTranslation();
  const value = String(useSetting('sound_theme') ?? 'marimba');
  // The settings page's own themes ("myk") show as themselves here.
  const options = listed.some((o) => o.value === value) ? listed : [...listed, { value, label: value.charAt(0).toUpperCase() + value.slice(1) }];
  const busy = useBusy('sound_theme');
  return (
    <Select
      value={value}
      options={options}
      label={t('settings.debug.soundTheme')}
      disabled={busy}
      testId="sound_theme"
      onOpen={() => void useSettingsStore.getState().checkCustomSounds()}
      onChange={(v) => void save('sound_theme', v as SoundTheme)}
    />
  );
}

// ---- about

const readAppDir = () => unwrap(commands.getAppDirPath());
const openAppDir = () => unwrap(commands.openAppDataDir());
const readLogDir = () => unwrap(commands.getLogDirPath());
const openLogDir = () => unwrap(commands.openLogDir());

function DirectoryRow({ title, read, open, fallbackKey, openError }: { title: string; read: () => Promise<string>; open: () => Promise<unknown>; fallbackKey: string; openError: string }) {
  const { t } = useTranslation();
  const [path, setPath] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    read().then(
      (p) => setPath(String(p ?? '')),
      (e) => setError(typeof e === 'string' ? t('errors.loadDirectory', { error: e }) : (e as Error)?.message || t(fallbackKey)),
    );
  }, [read, fallbackKey, t]);
  return (
    <Row title={title} stacked tooltip={false}>
      <div className="adv-directory">
        {error ? <span className="adv-error">{error}</span> : path === null ? <span className="adv-spinner" /> : <code className="adv-path">{path}</code>}
        <button type="button" className="kv-button" disabled={!path} onClick={() => void open().catch((e) => console.error(openError, e))}>
          {t('common.open')}
        </button>
      </div>
    </Row>
  );
}

export function AboutSection() {
  const { t, i18n } = useTranslation();
  const version = useAppVersion();
  const appLanguage = useSetting('app_language');
  const theme = String(useSetting('theme') ?? 'system');
  const current = typeof appLanguage === 'string' && appLanguage ? (normalise(appLanguage) ?? i18n.language) : i18n.language;
  return (
    <>
      <Group title={t('settings.about.title')}>
        <Row title={t('settings.about.appLanguage')} description={t('settings.about.appLanguage.description')}>
          <Select
            value={current}
            label={t('settings.about.appLanguage')}
            options={interfaceLanguages.map((l) => ({ value: l.code, label: `${l.nativeName} (${l.name})` }))}
            onChange={(v) => {
              void i18n.changeLanguage(v);
              void save('app_language', v);
            }}
          />
        </Row>
        <Row title={t('settings.about.theme')} description={t('settings.about.theme.description')}>
          <Select
            value={theme}
            label={t('settings.about.theme')}
            options={['system', 'light', 'dark'].map((v) => ({ value: v, label: t(`theme.options.${v}`) }))}
            onChange={(v) => {
              applyTheme(v as ThemeChoice);
              void save('theme', v as ThemeChoice);
            }}
          />
        </Row>
        <Row title={t('settings.about.version')} description={t('settings.about.version.description')}>
          <span className="adv-version-text">v{version}</span>
        </Row>
        <SwitchRow setting="show_whats_new_on_update" fallback title={t('settings.about.whatsNewUpdates')} description={t('settings.about.whatsNewUpdates.description')} />
        <DirectoryRow title={t('settings.about.appDataDirectory')} read={readAppDir} open={openAppDir} fallbackKey="kvisl_errors.loadAppDirectory" openError="Failed to open app data directory:" />
        <DirectoryRow title={t('settings.debug.logDirectory')} read={readLogDir} open={openLogDir} fallbackKey="kvisl_errors.loadLogDirectory" openError="Failed to open log directory:" />
      </Group>
      <Group title={t('settings.about.acknowledgments.title')}>
        <Row title={t('settings.about.acknowledgments.ggml.title')} description={t('settings.about.acknowledgments.ggml.description')} tooltip={false} stacked>
          <p className="adv-muted">{t('settings.about.acknowledgments.ggml.details')}</p>
        </Row>
      </Group>
    </>
  );
}
