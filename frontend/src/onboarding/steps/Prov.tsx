// The try step: the user dictates a sentence into a field and sees what was said and written.
import { useEffect, useReducer, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { listen } from '../../theme/ipc';
import { tolerantInvoke } from '../../theme/tolerant';
import { openHelp, type HelpAnchor } from '../../lib/help';
import { pagePlatform } from '../../lib/platform';
import { useSettingsStore } from '../../stores/settingsStore';
import { Actions, KeyText, StepTitle, useTalkKey } from '../common';
import { formatWait, initialTry, tryReducer } from '../prov';
import type { FnKeyStatus, RecordingStateEvent, TranscriptionCompleteEvent } from '../../theme/bindings/types.gen';
import { commands } from '../../theme/bindings/commands.gen';
import { unwrap } from '../../theme/bindings/shapes';

export const KEY_HINT_MS = 10_000;

function quiet(call: Promise<unknown>): void {
  call.catch(() => undefined);
}

// While the page says the model is loading, it asks again this often.
export const LOADING_ASK_MS = 2_000;

// Whether the model is loading. The answer to the question and the load's events come by two
// roads (the command's response, the event stream), which a busy machine delivers in either
// order: an answer asked before an event is older than it and is dropped, and an end of the load
// that the stream did not bring (sent before it opened, or while it reconnected) is found by
// asking again while the page says loading.
function useModelLoading(): boolean {
  const [loading, setLoading] = useState(false);
  const ask = useRef<() => void>(() => undefined);
  useEffect(() => {
    let alive = true;
    let events = 0;
    ask.current = () => {
      const asked = events;
      unwrap(commands.isModelLoading()).then(
        (v) => alive && events === asked && setLoading(v === true),
        () => undefined,
      );
    };
    const stop = listen<{ event_type?: string }>('model-state-changed', ({ payload }) => {
      const kind = payload?.event_type;
      if (kind === 'loading_started') setLoading(true);
      else if (kind === 'loading_completed' || kind === 'loading_failed' || kind === 'unloaded') setLoading(false);
      else return;
      events += 1;
    });
    ask.current();
    return () => {
      alive = false;
      stop();
    };
  }, []);
  useEffect(() => {
    if (!loading) return;
    const timer = setInterval(() => ask.current(), LOADING_ASK_MS);
    return () => clearInterval(timer);
  }, [loading]);
  return loading;
}

// The hint about the fn key, while the back end says it is needed; re-read on window focus.
function useFnHint(): boolean {
  const [needed, setNeeded] = useState(false);
  useEffect(() => {
    let alive = true;
    const read = () =>
      void tolerantInvoke(commands.kvislFnKeyStatus()).then((r) => {
        if (alive) setNeeded(r.ok && r.data?.needs_hint === true);
      });
    read();
    window.addEventListener('focus', read);
    return () => {
      alive = false;
      window.removeEventListener('focus', read);
    };
  }, []);
  return needed;
}

function Help({ anchor }: { anchor: HelpAnchor }) {
  const { t } = useTranslation();
  return (
    <button type="button" className="ob-link" data-anchor={anchor} onClick={() => void openHelp(anchor)}>
      {t('kvisl_hjelp.seHjelp')}
    </button>
  );
}

export function Prov({ onNext, onBack }: { onNext: () => void; onBack: () => void }) {
  const { t, i18n } = useTranslation();
  const key = useTalkKey();
  const windows = pagePlatform() === 'windows';
  const field = useRef<HTMLTextAreaElement | null>(null);
  const [text, setText] = useState('');
  const [s, dispatch] = useReducer(tryReducer, initialTry);
  const [hintDue, setHintDue] = useState(false);
  const loading = useModelLoading();
  const fnHint = useFnHint();
  const microphones = useSettingsStore((st) => st.audioDevices);
  const selected = useSettingsStore((st) => st.settings?.selected_microphone ?? 'Default');

  useEffect(() => {
    field.current?.focus();
    quiet(unwrap(commands.initializeInputSimulation()));
    quiet(unwrap(commands.initializeShortcuts()));
    const timer = setTimeout(() => setHintDue(true), KEY_HINT_MS);
    const stops = [
      listen('recording-error', () => dispatch({ type: 'recording-error' })),
      listen<{ grunn?: string; skrevet?: boolean }>('kvisl-sky-kort', ({ payload }) => {
        if (typeof payload?.grunn === 'string') dispatch({ type: 'sky-kort', grunn: payload.grunn, skrevet: payload.skrevet === true });
      }),
      listen<RecordingStateEvent>('recording-state-event', ({ payload }) => dispatch({ type: 'state', phase: String(payload?.phase ?? '') })),
      listen<TranscriptionCompleteEvent>('transcription-complete-event', ({ payload }) =>
        dispatch({
          type: 'complete',
          outcome: String(payload?.outcome ?? ''),
          raw: String(payload?.raw_text ?? ''),
          text: String(payload?.text ?? ''),
          wait: Number(payload?.wait_seconds) || 0,
          focused: document.activeElement === field.current && document.hasFocus(),
        }),
      ),
    ];
    return () => {
      clearTimeout(timer);
      stops.forEach((stop) => stop());
    };
  }, []);

  // The microphone list, refreshed when the window comes back.
  useEffect(() => {
    if (!windows) return;
    const refresh = () => void useSettingsStore.getState().refreshAudioDevices();
    refresh();
    window.addEventListener('focus', refresh);
    return () => window.removeEventListener('focus', refresh);
  }, [windows]);
  const realMics = microphones.filter((m) => m.name !== 'Default');

  const again = () => {
    dispatch({ type: 'reset' });
    setText('');
    field.current?.focus();
  };

  let status: React.ReactNode = null;
  if (s.activity === 'listening' || s.activity === 'locked')
    status = (
      <span className="ob-try-status" data-kind="listening">
        <span className="ob-try-bars" aria-hidden>
          <span />
          <span />
          <span />
        </span>
        {t('kvisl_onboarding.try.listening')}
      </span>
    );
  else if (s.activity === 'writing')
    status = (
      <span className="ob-try-status" data-kind="writing">
        <span className="ob-spinner" aria-hidden />
        {t('kvisl_onboarding.try.writing')}
      </span>
    );
  else if (loading) status = <span className="ob-try-status">{t('kvisl_onboarding.try.modelLoading')}</span>;
  else if (s.result?.kind === 'nothing')
    status = (
      <span className="ob-try-status" data-kind="nothing">
        {t('kvisl_onboarding.try.nothing')} <Help anchor="horte-ingenting" />
      </span>
    );
  else if (s.result?.kind === 'outside')
    status = (
      <span className="ob-try-status" data-kind="outside">
        {t('kvisl_onboarding.try.outside')} <Help anchor="feil-sted" />
      </span>
    );
  else if (s.result?.kind === 'failed')
    status = (
      <span className="ob-try-status" data-kind="failed">
        {s.result.card ? t(`kvisl_sky.kort.${s.result.card}.title`) : t('kvisl_onboarding.try.failed')} <Help anchor="feil" />
      </span>
    );
  else if (windows && hintDue && !s.started && !s.result)
    status = (
      <span className="ob-try-status" data-kind="hint">
        <KeyText k="kvisl_onboarding.try.keyHint" binding={key} />
      </span>
    );

  const typed = s.result?.kind === 'typed' ? s.result : null;

  return (
    <section className="ob-step ob-prov">
      <StepTitle>{t('kvisl_onboarding.try.title')}</StepTitle>
      <p className="ob-lead">
        <KeyText k="kvisl_onboarding.try.lead" binding={key} />
      </p>
      <p className="ob-sentence">{t('kvisl_onboarding.try.sentence')}</p>
      <textarea
        ref={field}
        className="ob-try-field"
        aria-label={t('kvisl_onboarding.try.field')}
        placeholder={t('kvisl_onboarding.try.placeholder')}
        value={text}
        onChange={(e) => setText(e.target.value)}
        rows={3}
      />
      <div className="ob-try-line" role="status">
        {status}
      </div>
      {typed && (
        <div className="ob-result" data-testid="try-result">
          <div className="ob-result-pair">
            <div>
              <div className="ob-result-label">{t('kvisl_onboarding.try.said')}</div>
              <div className="ob-result-said">{typed.said || '…'}</div>
            </div>
            <span className="ob-result-arrow" aria-hidden>
              →
            </span>
            <div>
              <div className="ob-result-label">{t('kvisl_onboarding.try.written')}</div>
              <div className="ob-result-written">{typed.written}</div>
            </div>
          </div>
          <div className="ob-result-foot">
            <span className="ob-chip">
              {t('kvisl_onboarding.try.time')} <span className="ob-wait">{formatWait(typed.wait, i18n.language)}</span>
            </span>
            <button type="button" className="ob-link" onClick={again}>
              {t('kvisl_onboarding.try.again')}
            </button>
          </div>
          <p className="ob-note">{t('kvisl_onboarding.try.nice')}</p>
        </div>
      )}
      {windows && !loading && realMics.length > 1 && (
        <div className="ob-field ob-mic">
          <label htmlFor="ob-mic">{t('kvisl_onboarding.try.mic')}</label>
          <select
            id="ob-mic"
            value={selected}
            onChange={(e) => {
              void useSettingsStore.getState().updateSetting('selected_microphone', e.target.value);
              field.current?.focus();
            }}
          >
            {microphones.map((m) => (
              <option key={m.name} value={m.name}>
                {m.name === 'Default' ? t('kvisl_settings.innstillinger.micDefault') : m.name}
              </option>
            ))}
          </select>
        </div>
      )}
      {fnHint && (
        <div className="ob-hint" role="note">
          <strong>{t('kvisl_common.fnHint.title')}</strong>
          <span>{t('kvisl_common.fnHint.text')}</span>
          <button type="button" className="kv-button" onClick={() => quiet(unwrap(commands.kvislOpenKeyboardSettings()))}>
            {t('kvisl_common.fnHint.open')}
          </button>
        </div>
      )}
      <Actions onBack={onBack} primary={{ label: t(typed ? 'kvisl_onboarding.next' : 'kvisl_onboarding.skip'), onClick: onNext }} />
    </section>
  );
}
