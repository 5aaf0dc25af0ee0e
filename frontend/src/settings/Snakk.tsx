// The `snakk` section: the talk key, the fn hint, the microphone and muting; then the pill and
// its sounds.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { emit } from '../theme/ipc';
import { keycaps, useKeyCapture } from '../keys';
import { pagePlatform } from '../lib/platform';
import { storageKeys } from '../main/storageKeys';
import { readGlass, type Glass } from '../pill/glass';
import { useSettings, useSettingsStore } from '../stores/settingsStore';
import { useKvislSettings } from '../stores/kvislSettingsStore';
import { VolumeCommit } from './logic';
import { Group, Row, Segments, Switch } from './ui';
import type { FnKeyStatus } from '../theme/bindings/types.gen';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

const soundThemes = ['myk', 'pop', 'marimba'] as const;
const themeLabel: Record<string, string> = { myk: 'themeMyk', pop: 'themePop', marimba: 'themeMarimba' };

function useFnHint(binding: string): boolean {
  const [needsHint, setNeedsHint] = useState(false);
  useEffect(() => {
    let alive = true;
    const read = () =>
      void commands.kvislFnKeyStatus().then(
        (s) => alive && setNeedsHint(s?.needs_hint === true),
        () => alive && setNeedsHint(false),
      );
    read();
    window.addEventListener('focus', read);
    return () => {
      alive = false;
      window.removeEventListener('focus', read);
    };
  }, [binding]);
  return needsHint;
}

function TalkKey() {
  const { t } = useTranslation();
  const s = useSettings();
  const platform = pagePlatform();
  const binding = s.settings?.bindings?.transcribe;
  const current = binding?.current_binding ?? '';
  const fallback = typeof binding?.default_binding === 'string' ? binding.default_binding : null;
  const needsHint = useFnHint(current);
  const changeButton = useRef<HTMLButtonElement>(null);
  const cancelButton = useRef<HTMLButtonElement>(null);
  const capture = useKeyCapture('transcribe', platform, { escapeCancels: true });
  const wasCapturing = useRef(false);
  // Focus follows the capture: to its cancel button while it runs, back to the change button after.
  useEffect(() => {
    if (capture.capturing) cancelButton.current?.focus();
    else if (wasCapturing.current) changeButton.current?.focus();
    wasCapturing.current = capture.capturing;
  }, [capture.capturing]);
  const shown = capture.capturing ? capture.partial : current || 'fn';
  const caps = shown ? keycaps(shown, platform) : ['…'];
  const busy = s.isUpdating['binding_transcribe'] === true;
  return (
    <>
      <Row
        title={t('kvisl_settings.innstillinger.key')}
        help={t(capture.capturing ? 'kvisl_settings.innstillinger.capture' : 'kvisl_settings.innstillinger.keyHelp')}
        testId="talk-key"
      >
        <span className={'in-keycaps' + (capture.capturing ? ' in-keycaps-live' : '')} data-testid="talk-key-caps" aria-live="polite">
          {caps.map((c, i) => (
            <kbd key={i} className="in-keycap">
              {c === 'Space' ? t('kvisl_settings.innstillinger.keySpace') : c}
            </kbd>
          ))}
        </span>
        {capture.capturing ? (
          <button type="button" ref={cancelButton} className="in-button" onClick={capture.cancel}>
            {t('kvisl_common.cancel')}
          </button>
        ) : (
          <>
            <button type="button" ref={changeButton} className="in-button" data-testid="talk-key-change" disabled={busy || s.settings === null} onClick={capture.start}>
              {t('kvisl_common.change')}
            </button>
            {fallback !== null && current !== fallback ? (
              <button type="button" className="in-button" disabled={busy} onClick={() => void s.resetBinding('transcribe')}>
                {t('kvisl_common.reset')}
              </button>
            ) : null}
          </>
        )}
      </Row>
      {needsHint ? (
        <Row title={t('kvisl_common.fnHint.title')} help={t('kvisl_settings.innstillinger.fnHintHelp')} testId="fn-hint">
          <button type="button" className="in-button" onClick={() => void unwrap(commands.kvislOpenKeyboardSettings()).catch(() => {})}>
            {t('kvisl_common.fnHint.open')}
          </button>
        </Row>
      ) : null}
    </>
  );
}

function Microphone() {
  const { t } = useTranslation();
  const s = useSettings();
  useEffect(() => {
    const refresh = () => void useSettingsStore.getState().refreshAudioDevices();
    refresh();
    window.addEventListener('focus', refresh);
    return () => window.removeEventListener('focus', refresh);
  }, []);
  const selected = typeof s.settings?.selected_microphone === 'string' ? s.settings.selected_microphone : 'Default';
  const devices = s.audioDevices.length ? s.audioDevices : [{ index: 'default', name: 'Default', is_default: true }];
  const missing = !devices.some((d) => d.name === selected);
  return (
    <Row title={t('kvisl_settings.innstillinger.mic')}>
      <select
        className="in-select"
        aria-label={t('kvisl_settings.innstillinger.mic')}
        data-testid="mic-select"
        value={selected}
        disabled={s.settings === null}
        onChange={(e) => void s.updateSetting('selected_microphone', e.target.value)}
      >
        {devices.map((d) => (
          <option key={d.name} value={d.name}>
            {d.name === 'Default' ? t('kvisl_settings.innstillinger.micDefault') : d.name}
          </option>
        ))}
        {missing ? (
          <option value={selected} disabled>
            {t('kvisl_settings.innstillinger.micMissing', { navn: selected })}
          </option>
        ) : null}
      </select>
    </Row>
  );
}

function storeGlass(glass: Glass): void {
  try {
    localStorage.setItem(storageKeys.pillGlass, JSON.stringify(glass));
  } catch {
    // The pill keeps its colour until storage works again.
  }
  void emit('kvisla-pill-glass', glass).catch(() => {});
}

function Volume({ value, disabled }: { value: number; disabled: boolean }) {
  const { t } = useTranslation();
  const s = useSettings();
  const [shown, setShown] = useState(value);
  const commit = useRef<VolumeCommit | null>(null);
  if (!commit.current)
    commit.current = new VolumeCommit(
      value,
      (v) => void s.updateSetting('audio_feedback_volume', v),
      () => void s.playTestSound('start'),
    );
  useEffect(() => {
    if (commit.current?.follow(value)) setShown(value);
  }, [value]);
  useEffect(() => () => commit.current?.dispose(), []);
  return (
    <Row title={t('kvisl_settings.innstillinger.volume')}>
      <input
        type="range"
        className="in-range"
        min={0}
        max={1}
        step={0.05}
        value={shown}
        disabled={disabled}
        aria-label={t('kvisl_settings.innstillinger.volume')}
        data-testid="volume"
        onChange={(e) => {
          const v = Number(e.target.value);
          setShown(v);
          commit.current?.input(v);
        }}
        onPointerUp={() => commit.current?.commit()}
        onBlur={() => commit.current?.commit()}
        onKeyUp={() => commit.current?.keyUp()}
      />
      <span className="in-range-value">{Math.round(shown * 100)} %</span>
    </Row>
  );
}

function PillAndSounds() {
  const { t } = useTranslation();
  const s = useSettings();
  const kvisl = useKvislSettings();
  const platform = pagePlatform();
  const [glass, setGlass] = useState<Glass>(() => readGlass());
  const sounds = s.settings?.audio_feedback !== false;
  const theme = typeof s.settings?.sound_theme === 'string' ? s.settings.sound_theme : 'myk';
  const volume = typeof s.settings?.audio_feedback_volume === 'number' ? s.settings.audio_feedback_volume : 0.4;
  const playBoth = async () => {
    await s.playTestSound('start');
    await s.playTestSound('stop');
  };
  return (
    <Group id="pillen" title={t('kvisl_settings.innstillinger.pillenOgLyd')}>
      {platform === 'macos' ? (
        <Row title={t('kvisl_settings.innstillinger.idle')} help={t('kvisl_settings.innstillinger.idleHelp')}>
          <Switch
            label={t('kvisl_settings.innstillinger.idle')}
            checked={kvisl.settings?.pille.alltid === true}
            disabled={kvisl.settings === null}
            onChange={(on) => void kvisl.patch({ pille: { alltid: on } })}
          />
        </Row>
      ) : null}
      <Row title={t('kvisl_settings.innstillinger.glass')}>
        <Segments<Glass>
          label={t('kvisl_settings.innstillinger.glass')}
          value={glass}
          options={[
            { value: 'green', label: t('kvisl_settings.innstillinger.green') },
            { value: 'black', label: t('kvisl_settings.innstillinger.black') },
          ]}
          onChange={(g) => {
            setGlass(g);
            storeGlass(g);
          }}
        />
      </Row>
      <Row title={t('kvisl_settings.innstillinger.sounds')} help={t('kvisl_settings.innstillinger.soundsHelp')}>
        <Switch
          label={t('kvisl_settings.innstillinger.sounds')}
          checked={sounds}
          disabled={s.settings === null}
          onChange={(on) => void s.updateSetting('audio_feedback', on)}
        />
      </Row>
      <div className={'in-collapse' + (sounds ? '' : ' in-collapsed')} inert={!sounds} aria-hidden={!sounds}>
        <Row title={t('kvisl_settings.innstillinger.soundTheme')}>
          <Segments
            label={t('kvisl_settings.innstillinger.soundTheme')}
            value={theme}
            options={soundThemes.map((v) => ({ value: v, label: t('kvisl_settings.innstillinger.' + themeLabel[v]) }))}
            onChange={(v) => void s.updateSetting('sound_theme', v).then(playBoth)}
          />
          <button type="button" className="in-button" onClick={() => void playBoth()}>
            {t('kvisl_common.previewSoundTheme')}
          </button>
        </Row>
        <Volume value={volume} disabled={!sounds || s.settings === null} />
      </div>
    </Group>
  );
}

export function Snakk() {
  const { t } = useTranslation();
  const s = useSettings();
  return (
    <>
      <Group id="snakk">
        <TalkKey />
        <Microphone />
        <Row title={t('kvisl_settings.innstillinger.mute')} help={t('kvisl_settings.innstillinger.muteHelp')}>
          <Switch
            label={t('kvisl_settings.innstillinger.mute')}
            checked={s.settings?.mute_while_recording === true}
            disabled={s.settings === null}
            onChange={(on) => void s.updateSetting('mute_while_recording', on)}
          />
        </Row>
      </Group>
      <PillAndSounds />
    </>
  );
}
