// The next meetings, shown only while a calendar is connected.
import { useTranslation } from 'react-i18next';
import { useCalendar } from '../services/calendar';
import { formatClock, localeFor } from '../lib/format';
import { meetingTime } from './meetings';

export function Meetings({ now }: { now: Date }) {
  const { t, i18n } = useTranslation();
  const calendar = useCalendar(3);
  if (!calendar.status?.tilkoblet) return null;
  const locale = localeFor(i18n.language);
  const timeText = (e: (typeof calendar.kommende)[number]) => {
    const m = meetingTime(e, now);
    if (m.key === 'now') return t('kvisl_kalender.now');
    if (m.key === 'today') return formatClock(m.at, locale);
    if (m.key === 'tomorrow') return t('kvisl_kalender.tomorrow', { tid: formatClock(m.at, locale) });
    return new Intl.DateTimeFormat(locale, { weekday: 'short' }).format(m.at) + ' ' + formatClock(m.at, locale);
  };
  return (
    <section className="h-meetings" data-testid="meetings">
      <h2 className="h-section-title">{t('kvisl_kalender.upcoming')}</h2>
      {calendar.kommende.length === 0 ? (
        <p className="h-row-muted">{t('kvisl_kalender.none')}</p>
      ) : (
        calendar.kommende.map((e) => {
          const people = e.deltakere ?? [];
          const count = e.antall_deltakere ?? people.length;
          return (
            <div key={e.id} className="h-meeting">
              <span className="h-meeting-time">{timeText(e)}</span>
              <span className="h-meeting-title">{e.tittel || t('kvisl_kalender.noTitle')}</span>
              {count > 0 && (
                <span className="h-meeting-people" title={people.join(', ')} aria-label={t('kvisl_kalender.people')}>
                  {count}
                </span>
              )}
            </div>
          );
        })
      )}
    </section>
  );
}
