// The card at the top of the hub: the recording in progress, else the next calendar meeting, else
// an offer to connect a calendar.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { X } from 'lucide-react';
import { formatClock, localeFor } from '../lib/format';
import { isNow, useCalendar, type Hendelse } from '../services/calendar';
import { CalendarBlock } from '../settings/CalendarBlock';
import { LevelMeter } from './bits';
import { initials } from './speakers';
import { timerText } from './time';
import type { OpptakStatus } from './types';

export const CALENDAR_HIDDEN_KEY = 'kvisla.moter.kalenderSkjult';

export function LiveCard({ status, onOpen, onStop }: { status: OpptakStatus; onOpen: () => void; onStop: () => void }) {
  const { t } = useTranslation();
  return (
    <section className="mt-card mt-live" data-testid="live-card">
      <span className="mt-live-dot" aria-hidden="true" />
      <div className="mt-live-main">
        <span className="mt-live-label">{t('kvisl_moter.view.recording')}</span>
        <span className="mt-live-title">{status.tittel || t('kvisl_kalender.noTitle')}</span>
      </div>
      <span className="mt-live-time" data-testid="live-time">{timerText(status.sekunder)}</span>
      <span className="mt-live-meters">
        <span className="mt-meter-box"><LevelMeter level={status.dempet ? 0 : status.mikrofon} label={t('kvisl_moter.view.you')} /><span>{t('kvisl_moter.view.you')}</span></span>
        {status.systemlyd ? (
          <span className="mt-meter-box"><LevelMeter level={status.system} label={t('kvisl_moter.view.others')} /><span>{t('kvisl_moter.view.others')}</span></span>
        ) : null}
      </span>
      <span className="mt-live-buttons">
        <button type="button" className="mt-button" onClick={onOpen}>{t('kvisl_moter.pille.open')}</button>
        <button type="button" className="mt-button mt-button-stop" onClick={onStop}>{t('kvisl_moter.view.stop')}</button>
      </span>
    </section>
  );
}

function NextCard({ events, now, onStart }: { events: Hendelse[]; now: Date; onStart: () => void }) {
  const { t, i18n } = useTranslation();
  const locale = localeFor(i18n.language);
  const start = (e: Hendelse) => new Date(typeof e.start === 'number' ? e.start : Date.parse(e.start));
  if (events.length === 0) {
    return (
      <section className="mt-card mt-next" data-testid="next-card">
        <span className="mt-card-label">{t('kvisl_kalender.upcoming')}</span>
        <p className="mt-muted">{t('kvisl_kalender.none')}</p>
      </section>
    );
  }
  const [first, ...later] = events;
  const people = first.deltakere ?? [];
  return (
    <section className="mt-card mt-next" data-testid="next-card">
      <div className="mt-next-main">
        <span className="mt-card-label">{isNow(first, now.getTime()) ? t('kvisl_kalender.now') : formatClock(start(first), locale)}</span>
        <span className="mt-next-title">{first.tittel || t('kvisl_kalender.noTitle')}</span>
        <span className="mt-row-people" title={people.join(', ')}>
          {people.slice(0, 3).map((p, i) => <span key={i} className="mt-disc" data-slot={(i % 5) + 1}>{initials({ label: p, words: [p] })}</span>)}
          {(first.antall_deltakere ?? 0) > 0 ? <span className="mt-muted" aria-label={t('kvisl_kalender.people')}>{first.antall_deltakere}</span> : null}
        </span>
      </div>
      {later.slice(0, 2).length ? (
        <ul className="mt-next-later">
          {later.slice(0, 2).map((e) => (
            <li key={e.id}><span>{formatClock(start(e), locale)}</span> {e.tittel || t('kvisl_kalender.noTitle')}</li>
          ))}
        </ul>
      ) : null}
      <button type="button" className="mt-button mt-button-accent" onClick={onStart}>{t('kvisl_overlay.menu.start')}</button>
    </section>
  );
}

export function TopCard({ status, empty, now, onOpenLive, onStop, onStart }: {
  status: OpptakStatus | null;
  empty: boolean;
  now: Date;
  onOpenLive: () => void;
  onStop: () => void;
  onStart: () => void;
}) {
  const { t } = useTranslation();
  const calendar = useCalendar(3);
  const [hidden, setHidden] = useState(() => {
    try {
      return localStorage.getItem(CALENDAR_HIDDEN_KEY) === '1';
    } catch {
      return false;
    }
  });
  if (status) return <LiveCard status={status} onOpen={onOpenLive} onStop={onStop} />;
  if (calendar.status?.tilkoblet) return <NextCard events={calendar.kommende} now={now} onStart={onStart} />;
  if (!calendar.available || (!empty && hidden)) return null;
  return (
    <section className="mt-card mt-connect" data-testid="connect-card">
      <div className="mt-connect-main">
        <span className="mt-card-label">{t('kvisl_kalender.title')}</span>
        <p>{t('kvisl_kalender.connectLead')}</p>
        <CalendarBlock calendar={calendar} compact />
      </div>
      {empty ? null : (
        <button
          type="button"
          className="mt-icon-button"
          aria-label={t('kvisl_kalender.close')}
          onClick={() => {
            try {
              localStorage.setItem(CALENDAR_HIDDEN_KEY, '1');
            } catch {
              // hidden for this view only
            }
            setHidden(true);
          }}
        >
          <X size={16} />
        </button>
      )}
    </section>
  );
}
