// The calendar connection: who is connected and a disconnect button, or a button per available
// provider (a cancel while the browser sign-in waits), the expiry note and the error with its help
// link. The compact form, for the meetings page, shows only the buttons, the note and the error.
import { useTranslation } from 'react-i18next';
import { helpAnchorFor, helpLink, openUrl, statusPage, offersStatusPage } from '../lib/help';
import { notifySuccess } from '../lib/notify';
import type { CalendarService, CalendarState } from '../services/calendar';
import './calendar.css';

export function CalendarBlock({ calendar, compact = false }: { calendar: CalendarState & { service: CalendarService }; compact?: boolean }) {
  const { t } = useTranslation();
  const status = calendar.status;
  if (!status) return null;
  const anchor = helpAnchorFor('calendar', calendar.error);
  const error = calendar.error ? (
    <p className="kb-error" role="alert">
      {t('kvisl_kalender.errors.' + calendar.error)}
      {anchor ? (
        <>
          {' '}
          <button type="button" className="kb-link" onClick={() => void openUrl(helpLink(anchor))}>{t('kvisl_hjelp.seHjelp')}</button>
          {offersStatusPage(anchor) ? (
            <button type="button" className="kb-link" onClick={() => void openUrl(statusPage())}>{t('kvisl_hjelp.seStatus')}</button>
          ) : null}
        </>
      ) : null}
    </p>
  ) : null;
  const expired = status.utlopt === true ? <p className="kb-note">{t('kvisl_kalender.expired')}</p> : null;

  if (status.tilkoblet && !compact) {
    const who = typeof status.epost === 'string' && status.epost ? status.epost : t('kvisl_kalender.provider.' + String(status.leverandor ?? ''));
    return (
      <div className="kb-block" data-testid="calendar-block">
        <span className="kb-who" title={who}>
          {who}
        </span>
        <button
          type="button"
          className="kb-button"
          disabled={calendar.busy !== null}
          onClick={() => void calendar.service.kobleFra().then((ok) => ok && notifySuccess('kvisl_kalender.disconnectedToast'))}
        >
          {t('kvisl_kalender.disconnect')}
        </button>
        {error}
      </div>
    );
  }
  const waiting = calendar.busy !== null && calendar.busy !== 'fra';
  return (
    <div className={'kb-block' + (compact ? ' kb-compact' : '')} data-testid="calendar-block">
      {compact ? null : <span className="kb-who">{t(waiting ? 'kvisl_kalender.waiting' : 'kvisl_kalender.notConnected')}</span>}
      {expired}
      {waiting ? (
        <>
          {compact ? <span className="kb-who">{t('kvisl_kalender.waiting')}</span> : null}
          <button type="button" className="kb-button" onClick={() => void calendar.service.avbryt()}>{t('kvisl_kalender.cancel')}</button>
        </>
      ) : (
        <span className="kb-providers">
          {status.tilgjengelig.map((p) => (
            <button
              key={p}
              type="button"
              className="kb-button kb-button-accent"
              onClick={() => void calendar.service.kobleTil(p).then((ok) => ok && notifySuccess('kvisl_kalender.connectedToast'))}
            >
              {t('kvisl_kalender.connect.' + p)}
            </button>
          ))}
        </span>
      )}
      {error}
    </div>
  );
}
