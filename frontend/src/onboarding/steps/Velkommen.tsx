// The welcome step: the title, the lead with the talk key, and the looping demonstration of a
// spoken sentence becoming a written one.
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { PillDemo } from '../../pill/PillDemo';
import { isPc } from '../../lib/platform';
import { Actions, KeyText, StepTitle, useTalkKey } from '../common';
import { demoSchedule, droppedWords, finalFrame, tokens, type DemoFrame } from '../demo';

function reducedMotion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

function useDemo(said: string, out: string): DemoFrame {
  const frames = useMemo(() => demoSchedule(said, out), [said, out]);
  const still = useMemo(() => finalFrame(said, out), [said, out]);
  const [index, setIndex] = useState(0);
  const [reduced] = useState(reducedMotion);
  useEffect(() => {
    if (reduced) return;
    const timer = setTimeout(() => setIndex((i) => (i + 1) % frames.length), frames[index].ms);
    return () => clearTimeout(timer);
  }, [index, frames, reduced]);
  return reduced ? still : frames[index];
}

export function Velkommen({ onNext }: { onNext: () => void }) {
  const { t } = useTranslation();
  const key = useTalkKey();
  const said = t('kvisl_onboarding.welcome.demoSaid');
  const out = t('kvisl_onboarding.welcome.demoOut');
  const frame = useDemo(said, out);
  const saidTokens = tokens(said);
  const outTokens = tokens(out);
  const dropped = useMemo(() => droppedWords(said, out), [said, out]);
  const writtenOut = frame.phase === 'inserted';
  return (
    <section className="ob-step ob-velkommen">
      <StepTitle>{t('kvisl_onboarding.welcome.title')}</StepTitle>
      <p className="ob-lead">
        {isPc() ? <KeyText k="kvisl_onboarding.welcome.leadPc" binding={key} /> : t('kvisl_onboarding.welcome.lead')}
      </p>
      <div className="ob-demo" data-phase={frame.phase} data-fade={frame.fade ? 'true' : 'false'} aria-hidden>
        <div className="ob-demo-line">
          <span className="ob-demo-label">{t('kvisl_onboarding.welcome.demoLabelSaid')}</span>
          <span className="ob-demo-text ob-demo-said">
            {saidTokens.slice(0, frame.said).map((w, i) => (
              <span key={i} className={writtenOut && dropped[i] ? 'ob-dropped' : undefined}>
                {w}
              </span>
            ))}
          </span>
        </div>
        <div className="ob-demo-pill">
          <PillDemo state={frame.phase} />
        </div>
        <div className="ob-demo-line">
          <span className="ob-demo-label">{t('kvisl_onboarding.welcome.demoLabelOut')}</span>
          <span className="ob-demo-text ob-demo-out">{outTokens.slice(0, frame.out).join('')}</span>
        </div>
      </div>
      <Actions primary={{ label: t('kvisl_onboarding.welcome.start'), onClick: onNext }} />
    </section>
  );
}
