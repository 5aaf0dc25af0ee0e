// A colleague's minutes from a team folder.
import { useTranslation } from 'react-i18next';
import { ArrowLeft } from 'lucide-react';
import type { TeamPunkt, TeamReferat } from './types';

function Points({ title, points }: { title: string; points: TeamPunkt[] }) {
  if (!points.length) return null;
  return (
    <section className="mt-section">
      <h3>{title}</h3>
      <ul className="mt-points">
        {points.map((p, i) => {
          const extra = [p.hvem, p.frist].filter(Boolean).join(', ');
          return <li key={i} className="mt-point"><span className="mt-point-mark">•</span><span>{p.tekst}{extra ? ` (${extra})` : ''}</span></li>;
        })}
      </ul>
    </section>
  );
}

export function TeamView({ minutes, onClose }: { minutes: TeamReferat | null; onClose: () => void }) {
  const { t, i18n } = useTranslation();
  return (
    <div className="mt-view" data-testid="team-view">
      <button type="button" className="mt-link mt-back" onClick={onClose}><ArrowLeft size={15} /> {t('kvisl_moter.view.back')}</button>
      {!minutes ? (
        <p className="mt-failure">{t('kvisl_moter.team.ingenTilgang')}</p>
      ) : (
        <>
          <h2 className="mt-title-static">{minutes.tittel}</h2>
          <p className="mt-muted">
            {t('kvisl_moter.team.av', { navn: minutes.forfatter })} · {new Intl.DateTimeFormat(i18n.language.startsWith('nb') ? 'nb-NO' : 'en-GB', { day: 'numeric', month: 'long', year: 'numeric' }).format(new Date(minutes.startet))} · {minutes.varighet_min} min
          </p>
          <p className="mt-muted">{minutes.deltakere.join(', ')}</p>
          <section className="mt-card mt-summary"><p className="mt-short">{minutes.sammendrag}</p></section>
          <Points title={t('kvisl_moter.detail.decisions')} points={minutes.beslutninger} />
          <Points title={t('kvisl_moter.detail.tasks')} points={minutes.oppgaver} />
          <Points title={t('kvisl_moter.team.hovedpunkter')} points={minutes.hovedpunkter} />
        </>
      )}
    </div>
  );
}
