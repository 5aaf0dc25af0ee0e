// The interface-language menu of the welcome screen: a list of the page's languages by native
// name, driven by keys as a list box. Choosing switches the page for the preview only.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { changeLanguage, languages } from '../../theme/i18n';
import { menuKey } from './languages';

export function LanguageMenu() {
  const { t, i18n } = useTranslation();
  const [open, setOpen] = useState(false);
  const current = Math.max(0, languages.findIndex((l) => l.code === i18n.language));
  const [active, setActive] = useState(current);
  const box = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const names = languages.map((l) => l.nativeName);

  useEffect(() => {
    if (!open) return;
    list.current?.focus();
    const outside = (e: PointerEvent) => {
      if (!box.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', outside);
    return () => document.removeEventListener('pointerdown', outside);
  }, [open]);

  useEffect(() => {
    if (open) list.current?.querySelector(`[data-index="${active}"]`)?.scrollIntoView?.({ block: 'nearest' });
  }, [open, active]);

  const choose = (i: number) => {
    setOpen(false);
    button.current?.focus();
    void changeLanguage(languages[i].code);
  };

  return (
    <div className="pv-menu" ref={box}>
      <button
        ref={button}
        type="button"
        className="pv-menu-button"
        aria-haspopup="listbox"
        aria-expanded={open}
        title={t('onboarding.welcome.appLanguage')}
        onClick={() => {
          setActive(current);
          setOpen(!open);
        }}
      >
        {t('onboarding.welcome.menusIn', { language: languages[current].nativeName })}
        <span aria-hidden="true"> ▾</span>
      </button>
      {open ? (
        <ul
          ref={list}
          className="pv-menu-list"
          role="listbox"
          tabIndex={-1}
          aria-label={t('onboarding.welcome.appLanguage')}
          aria-activedescendant={`pv-lang-${active}`}
          onKeyDown={(e) => {
            const move = menuKey(e.key, active, names);
            if (!move) return;
            e.preventDefault();
            if (move.choose) choose(move.index);
            else if (move.close) {
              setOpen(false);
              button.current?.focus();
            } else setActive(move.index);
          }}
        >
          {languages.map((l, i) => (
            <li
              key={l.code}
              id={`pv-lang-${i}`}
              data-index={i}
              lang={l.code}
              role="option"
              aria-selected={i === current}
              className={'pv-menu-option' + (i === active ? ' pv-menu-active' : '') + (i === current ? ' pv-menu-current' : '')}
              onPointerEnter={() => setActive(i)}
              onClick={() => choose(i)}
            >
              {l.nativeName}
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
