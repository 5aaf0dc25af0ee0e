// The try and done screens, one screen in stages: the practice in a notes window with the guide,
// the high five, the guide flying into the tray, and the done panel that opens from the tray icon.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { joinedNames } from '../../catalog/languages';
import { usePerformanceKind } from '../../catalog/performance';
import { memoOffers } from '../../models/offers';
import { useOnboardingStore, type Step } from '../../models/onboardingStore';
import { selectedId } from '../../models/picker';
import { ScreenFrame, ScreenMain } from '../../models/ScreenFrame';
import { useModelStore } from '../../stores/modelStore';
import { useSettingsStore } from '../../stores/settingsStore';
import { listen } from '../../theme/ipc';
import { RichText } from '../../theme/i18n/rich';
import type { RecordingStateEvent, TranscriptionCompleteEvent } from '../../theme/bindings/types.gen';
import { AppBar, KeyText, Keys, Mascot, reducedMotion, useInertCapture, useTalkBinding } from './common';
import { MicDropdown } from './MicDropdown';
import { Switch } from '../../lib/Switch';
import {
  finishStages, guideFor, isSlow, PANEL_CLICK_GUARD_MS, Practice as PracticeMachine, secondsText, INITIAL, type Guide, type PracticeState, type Stage,
} from './practice';

export interface PracticeProps {
  progress: { index: number; count: number };
  initialStage: 'try' | 'set';
  onBackToDemo: () => void;
  go: (step: Step, returnTo: Step | null) => void;
  onClose: () => void;
}

function holdThreshold(): number {
  const v = useSettingsStore.getState().settings?.hold_threshold_ms;
  return typeof v === 'number' && Number.isFinite(v) ? v : 300;
}

function usePractice(active: boolean, note: React.RefObject<HTMLTextAreaElement | null>) {
  const [state, setState] = useState<PracticeState>(INITIAL);
  const machine = useRef<PracticeMachine | null>(null);
  if (machine.current === null)
    machine.current = new PracticeMachine({
      holdThresholdMs: holdThreshold,
      lessons: () => useOnboardingStore.getState().lessons,
      markLesson: (take) => useOnboardingStore.getState().setLessons({ [take]: true }),
      refreshDevices: () => {
        const s = useSettingsStore.getState();
        void s.refreshAudioDevices();
        void s.refreshOutputDevices();
      },
      onChange: setState,
    });
  const activeRef = useRef(active);
  activeRef.current = active;

  useEffect(() => {
    const m = machine.current!;
    const stops = [
      listen<RecordingStateEvent>('recording-state-event', ({ payload }) => {
        if (activeRef.current) m.recordingState(payload.phase);
      }),
      listen<TranscriptionCompleteEvent>('transcription-complete-event', ({ payload }) => {
        if (!activeRef.current) return;
        m.completed({
          outcome: payload.outcome,
          audioSeconds: payload.audio_seconds,
          waitSeconds: payload.wait_seconds,
          focused: document.activeElement === note.current && document.hasFocus(),
        });
      }),
    ];
    const onFocus = () => m.focused();
    window.addEventListener('focus', onFocus);
    return () => {
      stops.forEach((stop) => stop());
      window.removeEventListener('focus', onFocus);
      m.dispose();
    };
  }, [note]);
  return { state, machine: machine.current };
}

function useModelName(): string {
  const languages = useOnboardingStore((s) => s.languages);
  const modelId = useOnboardingStore((s) => s.modelId);
  const downloadId = useOnboardingStore((s) => s.downloadId);
  const models = useModelStore((s) => s.models);
  const kind = usePerformanceKind();
  const offers = memoOffers(languages, kind, models);
  const id = selectedId(modelId, downloadId, offers.picks);
  const model = offers.offered.find((m) => m.id === id);
  return model?.name ?? '—';
}

function useInUseModelName(): string {
  const selected = useSettingsStore((s) => s.settings?.selected_model);
  const models = useModelStore((s) => s.models);
  return models.find((m) => m.id === selected)?.name ?? String(selected ?? '');
}

export function Practice({ progress, initialStage, onBackToDemo, go, onClose }: PracticeProps) {
  const { t, i18n } = useTranslation();
  const [stage, setStage] = useState<Stage>(initialStage);
  const note = useRef<HTMLTextAreaElement>(null);
  const { state, machine } = usePractice(stage === 'try', note);
  const lessons = useOnboardingStore((s) => s.lessons);
  const binding = useTalkBinding();
  const capture = useInertCapture(() => note.current?.focus());
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  const finishing = useRef(false);
  const inUse = useInUseModelName();

  useEffect(() => () => timers.current.forEach(clearTimeout), []);
  useEffect(() => {
    if (stage === 'try') note.current?.focus();
  }, [stage]);

  const finish = (how: 'finale' | 'highFive' | 'skip') => {
    if (finishing.current) return;
    finishing.current = true;
    let at = 0;
    for (const [s, ms] of finishStages(how, reducedMotion())) {
      timers.current.push(
        setTimeout(() => {
          setStage(s);
          if (s === 'fly' || s === 'set') useOnboardingStore.getState().set({ step: 'done' });
          if (s === 'set') finishing.current = false;
        }, at),
      );
      at += ms;
    }
  };

  // The last lesson done starts the finale by itself.
  useEffect(() => {
    if (state.finale && stage === 'try') finish('finale');
  }, [state.finale]);

  if (stage === 'set') return <DonePanel progress={progress} go={go} onClose={onClose} onBack={() => {
    useOnboardingStore.getState().set({ step: 'try' });
    setStage('try');
  }} />;

  const guide = guideFor(state, capture.capturing, lessons);
  const anyLesson = lessons.hold || lessons.tap;
  const tray = state.phase === 'listening' ? 'recording' : state.phase === 'typing' ? 'transcribing' : 'idle';
  const slow = isSlow(state.last) ? state.last : null;

  return (
    <ScreenFrame
      progress={progress}
      onBack={onBackToDemo}
      hint={
        slow ? (
          <span className="pv-slow">
            <RichText
              k="onboarding.try.slowLine"
              values={{ model: inUse, seconds: t('onboarding.try.seconds', { seconds: secondsText(slow.wait, i18n.language) }) }}
              tags={{ 1: (children) => <button type="button" className="pv-link" onClick={() => go('model', 'try')}>{children}</button> }}
            />
          </span>
        ) : null
      }
      primary={
        <button type="button" className="kv-button" onClick={() => finish(anyLesson ? 'highFive' : 'skip')}>
          {anyLesson ? t('onboarding.try.finish') : t('onboarding.try.skip')}
        </button>
      }
    >
      <ScreenMain title={t('onboarding.try.title')} subtitle={t('onboarding.try.subtitle')} layout="top" align="stretch">
        <div className={'pv-desk pv-stage-' + stage}>
          <div className="pv-notes">
            <AppBar label={t('onboarding.try.noteLabel')} />
            <textarea ref={note} className="pv-note-text" aria-label={t('onboarding.try.noteLabel')} placeholder={t('onboarding.try.placeholder')} onFocus={() => machine.focused()} />
          </div>
          <div className="pv-guide" data-guide={guide.kind === 'outcome' ? guide.outcome : guide.kind}>
            <div className="pv-bubble-guide" aria-live="polite">
              <GuideText guide={guide} binding={binding} capture={capture} onMicPicked={() => {
                machine.clearOutcome();
                note.current?.focus();
              }} onHighFive={() => finish('highFive')} />
            </div>
            <button
              type="button"
              className="pv-guide-mascot"
              tabIndex={lessons.hold && lessons.tap ? 0 : -1}
              aria-hidden={lessons.hold && lessons.tap ? undefined : true}
              aria-label={t('onboarding.done.highFiveLabel')}
              onClick={() => {
                if (lessons.hold && lessons.tap) finish('highFive');
              }}
            >
              <Mascot size={64} mood={guide.kind === 'giveFive' || guide.kind === 'outcome' ? 'happy' : state.phase === 'listening' ? 'listening' : 'calm'} />
            </button>
          </div>
          <div className="pv-taskbar">
            <span className={'pv-tray pv-tray-' + tray} aria-hidden="true">
              <Mascot size={18} />
            </span>
          </div>
        </div>
      </ScreenMain>
    </ScreenFrame>
  );
}

function GuideText({ guide, binding, capture, onMicPicked, onHighFive }: {
  guide: Guide;
  binding: string;
  capture: ReturnType<typeof useInertCapture>;
  onMicPicked: () => void;
  onHighFive: () => void;
}) {
  const { t } = useTranslation();
  const keys = (k: string) => <KeyText k={k} binding={binding} onKeys={capture.start} />;
  const two = (title: ReactNode, sub: ReactNode, extra?: ReactNode) => (
    <>
      <strong>{title}</strong>
      <span>{sub}</span>
      {extra}
    </>
  );
  switch (guide.kind) {
    case 'giveFive':
      return two(
        t('onboarding.try.giveFive'),
        null,
        guide.button ? (
          <button type="button" className="kv-button kv-button-primary pv-high-five" onClick={onHighFive}>
            {t('onboarding.try.highFive')}
          </button>
        ) : null,
      );
    case 'capture':
      return two(
        capture.partial ? <Keys binding={capture.partial} /> : t(capture.modifiersOnly && capture.partial ? 'onboarding.demo.addKey' : 'onboarding.demo.pressKeys'),
        capture.partial ? t(capture.modifiersOnly ? 'onboarding.demo.addKey' : 'onboarding.demo.pressKeys') : null,
        <button type="button" className="pv-link" onClick={capture.cancel}>
          {t('onboarding.demo.cancel')}
        </button>,
      );
    case 'watch':
      return <strong>{t('onboarding.try.watch')}</strong>;
    case 'tapAgain':
      return <strong>{keys('onboarding.try.tapAgain')}</strong>;
    case 'letGo':
      return <strong>{t('onboarding.try.letGo')}</strong>;
    case 'hold':
      return <strong>{keys('onboarding.try.hold')}</strong>;
    case 'tapNext':
      return <strong>{keys('onboarding.try.tapNext')}</strong>;
    case 'outcome':
      switch (guide.outcome) {
        case 'silent':
          return two(t('onboarding.try.silent'), t('onboarding.try.silentSub'), <MicDropdown onPicked={onMicPicked} />);
        case 'noWords':
          return two(t('onboarding.try.noWords'), t('onboarding.try.noWordsSub'));
        case 'nothingTyped':
          return two(t('onboarding.try.nothingTyped'), t('onboarding.try.nothingTypedSub'));
        case 'doneHold':
          return two(t('onboarding.try.doneHold'), t('onboarding.try.doneHoldNext'));
        case 'doneTap':
          return two(t('onboarding.try.doneTap'), t('onboarding.try.doneTapNext'));
      }
  }
}

function DonePanel({ progress, go, onClose, onBack }: { progress: { index: number; count: number }; go: PracticeProps['go']; onClose: () => void; onBack: () => void }) {
  const { t, i18n } = useTranslation();
  const binding = useTalkBinding();
  const languages = useOnboardingStore((s) => s.languages);
  const atLogin = useOnboardingStore((s) => s.atLogin);
  const model = useModelName();
  const cancelledAt = useRef(0);
  const row = useRef<HTMLDivElement>(null);
  const capture = useInertCapture();

  // A press outside cancels the capture; the click that may follow on the button is not a new start.
  useEffect(() => {
    if (!capture.capturing) return;
    const outside = (e: PointerEvent) => {
      if (row.current?.contains(e.target as Node)) return;
      cancelledAt.current = Date.now();
      capture.cancel();
    };
    document.addEventListener('pointerdown', outside, true);
    return () => document.removeEventListener('pointerdown', outside, true);
  }, [capture.capturing]);

  const shortcutClick = () => {
    if (capture.capturing) return capture.cancel();
    if (Date.now() - cancelledAt.current < PANEL_CLICK_GUARD_MS) return;
    capture.start();
  };

  return (
    <ScreenFrame
      progress={progress}
      onBack={onBack}
      hint={t('onboarding.done.hint')}
      primary={
        <button type="button" className="kv-button kv-button-primary" onClick={onClose}>
          {t('onboarding.done.finish')}
        </button>
      }
    >
      <ScreenMain title={t('onboarding.done.title')} subtitle={<KeyText k="onboarding.done.subTray" binding={binding} />} layout="top" align="stretch">
        <div className="pv-desk pv-stage-set">
          <div className="pv-panel" role="group" aria-label={t('onboarding.done.panel.name')}>
            <div className="pv-panel-head">
              <Mascot size={36} mood="happy" />
              <span>
                <strong>{t('onboarding.done.panel.name')}</strong>
                <span className="pv-ready">{t('onboarding.done.panel.ready')}</span>
              </span>
            </div>
            <div className="pv-panel-row">
              <span className="pv-muted">{t('onboarding.done.panel.languages')}</span>
              <button type="button" className="pv-panel-value" title={t('onboarding.done.panel.changeLanguages')} onClick={() => go('welcome', 'done')}>
                {languages.length > 0 ? joinedNames(languages, i18n.language) : '—'}
              </button>
            </div>
            <div className="pv-panel-row">
              <span className="pv-muted">{t('onboarding.done.panel.model')}</span>
              <button type="button" className="pv-panel-value" title={t('onboarding.done.panel.changeModel')} onClick={() => go('model', 'done')}>
                {model}
              </button>
            </div>
            <div className="pv-panel-row" ref={row}>
              <span className="pv-muted">{t('onboarding.done.panel.shortcut')}</span>
              <button type="button" className="pv-panel-value" onClick={shortcutClick}>
                <span className="sr-only">{t('onboarding.done.panel.shortcut')} </span>
                {capture.capturing ? capture.partial ? <Keys binding={capture.partial} /> : t('onboarding.demo.pressKeys') : <Keys binding={binding} />}
              </button>
            </div>
            <label className="pv-panel-row pv-switch-row">
              <span>{t('onboarding.done.atLogin')}</span>
              <Switch checked={atLogin} onChange={(on) => useOnboardingStore.getState().set({ atLogin: on })} />
            </label>
          </div>
          <div className="pv-taskbar">
            <span className="pv-tray pv-tray-idle pv-tray-lit" aria-hidden="true">
              <Mascot size={18} />
            </span>
          </div>
        </div>
      </ScreenMain>
    </ScreenFrame>
  );
}
