// How the user heard of the product: one button per answer and a skip; the first click counts.
import { useMemo, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { KANAL_ANSWERS, firstAnswerOnly } from '../flow';
import { Actions, StepTitle } from '../common';
import { commands } from '../../theme/bindings/commands.gen';
import type { KanalSvar } from '../../theme/bindings/types.gen';
import { unwrap } from '../../theme/bindings/shapes';

export function Kanal({ onNext, onBack }: { onNext: () => void; onBack: () => void }) {
  const { t } = useTranslation();
  const next = useRef(onNext);
  next.current = onNext;
  // One answerer for the step's life: a second click finds it spent.
  const answer = useMemo(
    () =>
      firstAnswerOnly((svar: KanalSvar) => {
        unwrap(commands.kvislKanalSvar(svar)).catch(() => undefined);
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
