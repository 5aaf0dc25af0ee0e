// The welcome screen: the interface language, the spoken languages and, for Chinese, the
// characters to write in.
import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { joinedNames } from '../../catalog/languages';
import { ScreenFrame, ScreenMain } from '../../models/ScreenFrame';
import { useOnboardingStore } from '../../models/onboardingStore';
import type { ChineseScriptChoice } from '../../main/systemLanguages';
import { Mascot } from './common';
import { LanguageMenu } from './LanguageMenu';
import { afterLanguageChange, chineseLanguages, welcomeHint } from './languages';
import { SpokenPicker } from './SpokenPicker';

export const SEARCH_FOCUS_MS = 50;

const CHARACTERS: { id: ChineseScriptChoice; glyphs: string; lang: string }[] = [
  { id: 'zh-Hans', glyphs: '简体', lang: 'zh-CN' },
  { id: 'zh-Hant', glyphs: '繁體', lang: 'zh-TW' },
  { id: 'zh-HK', glyphs: '繁體', lang: 'zh-HK' },
];

export function Welcome({ progress, onNext }: { progress: { index: number; count: number }; onNext: () => void }) {
  const { t, i18n } = useTranslation();
  const languages = useOnboardingStore((s) => s.languages);
  const script = useOnboardingStore((s) => s.script);
  const search = useRef<HTMLInputElement>(null);

  // The search takes the focus a moment after the screen opens, unless the user has put it on the
  // screen already (the language menu opened, a button tabbed to): a late timer must not take the
  // keys from what the user is using.
  useEffect(() => {
    const timer = setTimeout(() => {
      const input = search.current;
      if (!input || input.closest('.sf-window')?.contains(document.activeElement)) return;
      input.focus();
    }, SEARCH_FOCUS_MS);
    return () => clearTimeout(timer);
  }, []);

  const change = (next: string[]) => {
    const s = useOnboardingStore.getState();
    s.set(afterLanguageChange(next, s.modelId));
  };
  const hint = welcomeHint(languages);
  const chinese = chineseLanguages(languages);
  const hintText =
    hint?.kind === 'pickOne'
      ? t('onboarding.welcome.hint.pickOne')
      : hint?.kind === 'weak'
        ? t('onboarding.welcome.hint.weak', { count: hint.languages.length, languages: joinedNames(hint.languages, i18n.language) })
        : null;

  return (
    <ScreenFrame
      progress={progress}
      topRight={<LanguageMenu />}
      hint={hintText}
      hintTone={hint?.kind === 'weak' ? 'warning' : 'quiet'}
      primary={
        <button type="button" className="kv-button kv-button-primary" disabled={languages.length === 0} onClick={onNext}>
          {t('onboarding.shell.continue')}
        </button>
      }
    >
      <ScreenMain title={t('onboarding.welcome.title')} subtitle={t('onboarding.welcome.subtitle')} above={<Mascot wave mood="happy" />} layout="top" align="stretch">
        <SpokenPicker ref={search} value={languages} onChange={change} label={t('onboarding.welcome.languagesLabel')} />
        {chinese.length > 0 ? (
          <fieldset className="pv-chinese">
            <legend>{t('onboarding.welcome.chinese.question', { languages: joinedNames(chinese, i18n.language) })}</legend>
            <div className="pv-chinese-options" role="radiogroup" aria-label={t('onboarding.welcome.chinese.label')}>
              {CHARACTERS.map((c) => (
                <label key={c.id} className={'pv-chinese-option' + (script === c.id ? ' pv-on' : '')}>
                  <input type="radio" name="pv-script" value={c.id} checked={script === c.id} onChange={() => useOnboardingStore.getState().set({ script: c.id })} />
                  <span lang={c.lang} className="pv-glyphs">
                    {c.glyphs}
                  </span>
                  <span>{t(`onboarding.welcome.chinese.${c.id}`)}</span>
                </label>
              ))}
            </div>
          </fieldset>
        ) : null}
      </ScreenMain>
    </ScreenFrame>
  );
}
