// The demo screen: a laptop plays the two ways to dictate, hold and tap, in the user's
// languages; under it the user's shortcut, which can be tried out with the inert key capture.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ScreenFrame, ScreenMain } from '../../models/ScreenFrame';
import { useOnboardingStore } from '../../models/onboardingStore';
import { RichText } from '../../theme/i18n/rich';
import { AppBar, Keys, reducedMotion, useInertCapture, useTalkBinding } from './common';
import { BAR_COUNT, frameAt, IDLE_BAR, nextChange, reducedScript, SCRIPTS, STILL_BARS, type Frame } from './demo';
import { sampleFor, type Script } from './samples';

interface Run {
  script: Script;
  since: number;
}

// Steps the frame at the script's times; reduced motion shows the still frames in turn.
function useDemo(restart: number): { script: Script; frame: Frame; still: boolean } {
  const still = reducedMotion();
  const [run, setRun] = useState<Run>({ script: 'hold', since: performance.now() });
  const [, tick] = useState(0);
  useEffect(() => setRun({ script: 'hold', since: performance.now() }), [restart]);
  const elapsed = performance.now() - run.since;
  useEffect(() => {
    let wait: number;
    if (still) wait = 5000 - (elapsed % 5000);
    else {
      const next = nextChange(run.script, elapsed);
      wait = (next ?? SCRIPTS[run.script].length) - elapsed;
    }
    const timer = setTimeout(() => {
      const now = performance.now() - run.since;
      if (!still && now >= SCRIPTS[run.script].length) setRun({ script: run.script === 'hold' ? 'tap' : 'hold', since: performance.now() });
      else tick((n) => n + 1);
    }, Math.max(0, wait));
    return () => clearTimeout(timer);
  });
  if (still) {
    const script = reducedScript(elapsed);
    return { script, frame: frameAt(script, SCRIPTS[script].still), still: true };
  }
  return { script: run.script, frame: frameAt(run.script, Math.min(elapsed, SCRIPTS[run.script].length - 1)), still: false };
}

function Bars({ frame, still }: { frame: Frame; still: boolean }) {
  return (
    <span className={'pv-bars' + (frame.pill === 'recording' && !still ? ' pv-bars-moving' : '')}>
      {Array.from({ length: BAR_COUNT }, (_, i) => (
        <span key={i} style={{ height: frame.pill !== 'recording' ? IDLE_BAR : still ? STILL_BARS[i] : undefined, animationDelay: `${-i * 110}ms` }} />
      ))}
    </span>
  );
}

export function Laptop({ script, frame, still, binding }: { script: Script; frame: Frame; still: boolean; binding: string }) {
  const { t } = useTranslation();
  const languages = useOnboardingStore((s) => s.languages);
  const chinese = useOnboardingStore((s) => s.script);
  const sample = sampleFor(script, languages, chinese);
  const messages = script === 'hold';
  return (
    <div className="pv-laptop" data-script={script}>
      <div className="pv-screen" role="img" aria-label={t('onboarding.demo.screenLabel')}>
        <div className="pv-app">
          <AppBar label={messages ? t('onboarding.demo.apps.messages') : t('onboarding.demo.apps.notes')} />
          {messages ? (
            <div className="pv-chat">
              <span className="pv-bubble pv-bubble-in" />
              <span className="pv-bubble pv-bubble-in pv-bubble-short" />
              {frame.typed ? (
                <span className="pv-bubble pv-bubble-out" lang={sample.lang}>
                  {sample.text}
                </span>
              ) : null}
              <div className={'pv-field' + (frame.focused ? ' pv-field-focus' : '')}>
                {frame.typed ? null : frame.focused ? <span className="pv-caret" /> : <span className="pv-placeholder">{t('onboarding.demo.chat')}</span>}
              </div>
            </div>
          ) : (
            <div className={'pv-note' + (frame.focused ? ' pv-field-focus' : '')}>
              <strong>{t('onboarding.demo.noteTitle')}</strong>
              {frame.typed ? (
                <p className="pv-typed" lang={sample.lang}>
                  {sample.text}
                </p>
              ) : frame.focused ? (
                <span className="pv-caret" />
              ) : null}
            </div>
          )}
        </div>
        <div className={'pv-pill pv-pill-' + frame.pill}>{frame.pill === 'transcribing' ? <span className="pv-pill-dots" /> : <Bars frame={frame} still={still} />}</div>
        <svg className={'pv-pointer pv-pointer-' + frame.pointer} width="18" height="22" viewBox="0 0 18 22" aria-hidden="true">
          <path d="M1 1l15 11-7 1 4 7-3 1-4-7-5 5z" fill="#1f2a24" stroke="#fff" strokeWidth="1.2" />
        </svg>
      </div>
      <div className="pv-base">
        <span className={'pv-board' + (frame.keysDown ? ' pv-board-down' : '')}>
          <Keys binding={binding} />
        </span>
      </div>
    </div>
  );
}

export function Demo({ progress, onNext, onBack }: { progress: { index: number; count: number }; onNext: () => void; onBack: () => void }) {
  const { t } = useTranslation();
  const binding = useTalkBinding();
  const [restart, setRestart] = useState(0);
  const capture = useInertCapture(() => setRestart((n) => n + 1));
  const { script, frame, still } = useDemo(restart);
  const lit = (i: number) => (children: React.ReactNode) => <span className={'pv-phrase' + (frame.lit === i ? ' pv-lit' : '')}>{children}</span>;
  const subtitle = capture.capturing ? (
    <span className="pv-capturing">{t(capture.modifiersOnly && capture.partial ? 'onboarding.demo.addKey' : 'onboarding.demo.pressKeys')}</span>
  ) : (
    <RichText k={script === 'hold' ? 'onboarding.demo.hold' : 'onboarding.demo.tap'} tags={{ 1: lit(0), 2: lit(1), 3: lit(2) }} />
  );
  return (
    <ScreenFrame
      progress={progress}
      onBack={onBack}
      primary={
        <button type="button" className="kv-button kv-button-primary" onClick={onNext}>
          {t('onboarding.demo.tryIt')}
        </button>
      }
    >
      <ScreenMain title={t('onboarding.demo.title')} subtitle={subtitle} layout="top">
        <div className="pv-demo">
          <Laptop script={script} frame={frame} still={still} binding={capture.capturing ? capture.partial ?? '' : binding} />
          <div className="pv-shortcut">
            <span className="pv-muted">{t('onboarding.demo.yourShortcut')}</span>
            {capture.capturing && !capture.partial ? <span className="pv-keys">…</span> : <Keys binding={capture.capturing ? capture.partial ?? '' : binding} />}
            <button type="button" className="pv-link" onClick={capture.toggle}>
              {capture.capturing ? t('onboarding.demo.cancel') : t('onboarding.demo.change')}
            </button>
          </div>
        </div>
      </ScreenMain>
    </ScreenFrame>
  );
}
