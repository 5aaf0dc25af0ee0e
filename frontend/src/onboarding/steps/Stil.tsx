// The style step: four kinds of application, one scene each, whose example retypes itself in the
// chosen style; the last one saves.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { notifyError, notifySuccess } from '../../lib/notify';
import { Actions, StepTitle } from '../common';
import { KINDS, WORD_MS, loadChoices, saveChoices, type Choices, type Style } from '../stil';
import { onRadioKeys, radioTabIndex } from '../../lib/radioGroup';

// The example text: shown whole, and retyped word by word each time the user picks an option
// (`picks` counts the picks).
function useRetyped(text: string, picks: number): string {
  const [shown, setShown] = useState(text);
  const shownPicks = useRef(picks);
  useEffect(() => {
    if (picks === shownPicks.current) {
      setShown(text);
      return;
    }
    shownPicks.current = picks;
    // Each word with the space after it, so that every tick adds one word.
    const words = text.match(/\s*\S+\s*/g) ?? [];
    let n = 0;
    setShown('');
    const timer = setInterval(() => {
      n++;
      setShown(words.slice(0, n).join(''));
      if (n >= words.length) clearInterval(timer);
    }, WORD_MS);
    return () => clearInterval(timer);
  }, [text, picks]);
  return shown;
}

function Scene({ texts, example, picks }: { texts: string; example: string; picks: number }) {
  const { t } = useTranslation();
  const shown = useRetyped(example, picks);
  const k = (name: string) => t(`kvisl_onboarding.slik.${texts}.${name}`);
  switch (texts) {
    case 'meldinger':
      return (
        <div className="ob-scene ob-scene-bubble">
          <div className="ob-bubble">{shown}</div>
        </div>
      );
    case 'jobbchat':
      return (
        <div className="ob-scene ob-scene-chat">
          <span className="ob-avatar">{k('initials')}</span>
          <div>
            <div className="ob-chat-head">
              <strong>{k('sender')}</strong> <span>{k('time')}</span>
            </div>
            <div className="ob-chat-text">{shown}</div>
          </div>
        </div>
      );
    case 'epost':
      return (
        <div className="ob-scene ob-scene-mail">
          <div className="ob-mail-head">{k('to')}</div>
          <div className="ob-mail-head">{k('subject')}</div>
          <div className="ob-mail-body">{shown}</div>
        </div>
      );
    default:
      return (
        <div className="ob-scene ob-scene-prompt">
          <div className="ob-prompt">{shown}</div>
        </div>
      );
  }
}

export function Stil(props: { sub: number; onSub: (sub: number) => void; onDone: () => void; onSkip: () => void; onBack?: () => void }) {
  const { t } = useTranslation();
  const [choices, setChoices] = useState<Choices | null>(null);
  const [saving, setSaving] = useState(false);
  const [picks, setPicks] = useState(0);
  useEffect(() => {
    let alive = true;
    void loadChoices().then((c) => alive && setChoices(c));
    return () => {
      alive = false;
    };
  }, []);

  const { kind, texts, options } = KINDS[props.sub];
  const last = props.sub === KINDS.length - 1;
  const pick = (style: Style) => {
    setChoices((c) => (c ? { ...c, [kind]: style } : c));
    setPicks((n) => n + 1);
  };

  const save = async () => {
    if (!choices) return;
    setSaving(true);
    const ok = await saveChoices(choices);
    setSaving(false);
    if (!ok) return notifyError('kvisl_common.saveFailed');
    notifySuccess('kvisl_onboarding.slik.saved');
    props.onDone();
  };

  const current = choices?.[kind] ?? 'noytral';
  return (
    <section className="ob-step ob-stil" data-sub={props.sub} data-kind={kind}>
      <div className="ob-stil-count">{t('kvisl_onboarding.slik.step', { n: props.sub + 1, total: KINDS.length })}</div>
      <StepTitle>{t('kvisl_onboarding.slik.title')}</StepTitle>
      <p className="ob-lead">
        <strong>{t(`kvisl_onboarding.slik.${texts}.title`)}</strong> · {t(`kvisl_onboarding.slik.${texts}.apps`)}
      </p>
      <div className="ob-options" role="radiogroup" aria-label={t(`kvisl_onboarding.slik.${texts}.title`)} onKeyDown={onRadioKeys}>
        {options.map((o) => (
          <button
            key={o}
            type="button"
            role="radio"
            aria-checked={current === o}
            tabIndex={radioTabIndex(options, current, o)}
            className={current === o ? 'ob-option ob-option-on' : 'ob-option'}
            data-style={o}
            disabled={!choices}
            onClick={() => pick(o)}
          >
            {t(`kvisl_onboarding.slik.${texts}.${o}`)}
          </button>
        ))}
      </div>
      <Scene key={kind} texts={texts} picks={picks} example={t(`kvisl_onboarding.slik.${texts}.ex_${current}`)} />
      <Actions
        onBack={props.sub > 0 ? () => props.onSub(props.sub - 1) : props.onBack}
        primary={{
          label: t('kvisl_onboarding.next'),
          disabled: !choices,
          busy: saving,
          onClick: () => (last ? void save() : props.onSub(props.sub + 1)),
        }}
      >
        <button type="button" className="kv-button" onClick={props.onSkip}>
          {t('kvisl_onboarding.skip')}
        </button>
      </Actions>
    </section>
  );
}
