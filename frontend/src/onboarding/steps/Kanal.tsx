// How the user heard of the product: one button per answer and a skip; the first click counts.
import { useMemo, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { invoke } from '../../theme/ipc';
import { KANAL_ANSWERS, firstAnswerOnly } from '../flow';
import { Actions, StepTitle } from '../common';

export function Kanal({ onNext, onBack }: { onNext: () => void; onBack: () => void }) {
  const { t } = useTranslation();
  const next = useRef(onNext);
  next.current = onNext;
  // One answerer for the step's life: a second click finds it spent.
  const answer = useMemo(
    () =>
      firstAnswerOnly((svar: string) => {
        invoke('kvisl_kanal_svar', { svar }).catch(() => undefined);
        next.current();
      }),
    [],
  );
  return (
    <section className="ob-step ob-kanal">
      <StepTitle>{t('kvisl_onboarding.kanal.tittel')}</StepTitle>
      <div className="ob-kanal-grid">
        {KANAL_ANSWERS.map((a) => (
          <button key={a} type="button" className="kv-button ob-kanal-answer" data-answer={a} onClick={() => answer(a)}>
            {t(`kvisl_onboarding.kanal.${a}`)}
          </button>
        ))}
      </div>
      <Actions onBack={onBack}>
        <button type="button" className="kv-button" data-answer="hopp" onClick={() => answer('hopp')}>
          {t('kvisl_onboarding.kanal.hopp')}
        </button>
      </Actions>
    </section>
  );
}
