// The settings page: five sections as tabs, chosen by the hash "#/innstillinger/<section>" or an
// alias, and remembered for the rest of the page load.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { settingsSections, type SettingsSection } from '../main/routes';
import { resolveSection, sectionNameInHash } from './logic';
import { Snakk } from './Snakk';
import { Personvern } from './Personvern';
import { Konto } from './Konto';
import { Koblinger } from './Koblinger';
import { Generelt } from './Generelt';
import './settings.css';

let lastShown: SettingsSection = 'snakk';

export function forgetLastSectionForTests(): void {
  lastShown = 'snakk';
}

function fromHash(): SettingsSection | null {
  return resolveSection(sectionNameInHash(location.hash));
}

export default function SettingsPage() {
  const { t } = useTranslation();
  const [section, setSection] = useState<SettingsSection>(() => fromHash() ?? lastShown);
  const tabs = useRef<Record<string, HTMLButtonElement | null>>({});
  lastShown = section;

  useEffect(() => {
    const onHash = () => {
      const s = fromHash();
      if (s) setSection(s);
    };
    window.addEventListener('hashchange', onHash);
    return () => window.removeEventListener('hashchange', onHash);
  }, []);

  const choose = (s: SettingsSection, focus = false) => {
    setSection(s);
    try {
      history.replaceState(history.state, '', '#/innstillinger/' + s);
    } catch {
      // The section still shows; only the address stays behind.
    }
    document.querySelector('.m-main')?.scrollTo?.({ top: 0 });
    if (focus) tabs.current[s]?.focus();
  };

  const onKey = (e: KeyboardEvent) => {
    const i = settingsSections.indexOf(section);
    const n = settingsSections.length;
    const to =
      e.key === 'ArrowRight' || e.key === 'ArrowDown'
        ? (i + 1) % n
        : e.key === 'ArrowLeft' || e.key === 'ArrowUp'
          ? (i + n - 1) % n
          : e.key === 'Home'
            ? 0
            : e.key === 'End'
              ? n - 1
              : -1;
    if (to < 0) return;
    e.preventDefault();
    choose(settingsSections[to], true);
  };

  return (
    <section className="m-page in-page" data-page="innstillinger">
      <h1 className="m-page-title">{t('kvisl_settings.innstillinger.title')}</h1>
      <div className="in-tabs" role="tablist" aria-label={t('kvisl_settings.innstillinger.sections')} onKeyDown={onKey}>
        {settingsSections.map((s) => (
          <button
            key={s}
            ref={(el) => {
              tabs.current[s] = el;
            }}
            type="button"
            role="tab"
            id={'in-tab-' + s}
            aria-selected={s === section}
            aria-controls={'in-panel-' + s}
            tabIndex={s === section ? 0 : -1}
            className={'in-tab' + (s === section ? ' in-tab-on' : '')}
            onClick={() => choose(s)}
          >
            {t('kvisl_settings.innstillinger.' + s)}
          </button>
        ))}
      </div>
      <div className="in-panel" role="tabpanel" id={'in-panel-' + section} aria-labelledby={'in-tab-' + section} data-section={section}>
        {section === 'snakk' ? <Snakk /> : null}
        {section === 'personvern' ? <Personvern /> : null}
        {section === 'konto' ? <Konto /> : null}
        {section === 'koblinger' ? <Koblinger openAccount={() => choose('konto')} /> : null}
        {section === 'generelt' ? <Generelt /> : null}
      </div>
    </section>
  );
}
