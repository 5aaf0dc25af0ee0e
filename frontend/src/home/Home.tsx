// The home page: greeting, notices, the week in figures and the recent texts.
import { lazy, Suspense, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { RichText } from '../theme/i18n/rich';
import { useHistorySnapshot, useHistorySnapshotStore, type DayWords } from '../stores/historySnapshot';
import { useKvislSettings, type KvislSettings } from '../stores/kvislSettingsStore';
import { useSettingsStore } from '../stores/settingsStore';
import { tolerantInvoke } from '../theme/tolerant';
import { formatCount, formatLongWeekdayDate, localeFor } from '../lib/format';
import { navigate } from '../main/routes';
import { supportEmail } from '../lib/site';
import { useMedia } from '../lib/media';
import { heatGrid } from '../insight/heat';
import type { ShareCardData } from '../insight/shareCard';
import {
  durationOf,
  firstWord,
  greetingBucket,
  isEmptyHome,
  lastWeek,
  paceOf,
  parseDismissed,
  savedMeter,
  savedMinutes,
  streakChip,
  streakOf,
  typingWpm,
  weekBars,
  weekWords,
  summaryLine,
  dateOf,
  type Duration,
} from './figures';
import { buildNotices, rotationMs, type Notice } from './notices';
import { RecentTexts } from './RecentTexts';
import { Meetings } from './Meetings';
import { useUpdates } from '../services/update';
import { cachedFirstName, FIRST_NAME_EVENT } from '../services/firstName';
import { useMinuteClock } from './useClock';
import { useDictationReady } from '../screens/readiness';
import { commands } from '../theme/bindings/commands.gen';
import './home.css';

const ShareDialog = lazy(() => import('../insight/ShareDialog'));

const dismissedKey = 'kvisla.hjem.tipsLukket';
const slikKey = 'kvisla.slikCardDismissed';

function readStorage(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeStorage(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Without storage the notice comes back after a restart.
  }
}

export function useDurationText(): (d: Duration) => string {
  const { t } = useTranslation();
  return (d) => (d.key === 'kvisl_common.hours' ? t(d.key, { h: d.h, m: d.m }) : t(d.key, { m: d.m }));
}

function useFirstName(): string | null {
  const [name, setName] = useState(() => cachedFirstName());
  useEffect(() => {
    const onName = () => setName(cachedFirstName());
    window.addEventListener(FIRST_NAME_EVENT, onName);
    return () => window.removeEventListener(FIRST_NAME_EVENT, onName);
  }, []);
  return firstWord(name);
}

// Whether the writing-style choices are made: null while unknown or when the check failed; known
// once the answers it rests on have come (or failed), whatever they say.
function useStyleChosen(settings: KvislSettings | null, settingsRead: boolean): { chosen: boolean | null; known: boolean } {
  const [answer, setAnswer] = useState<'yes' | 'no' | 'missing' | 'failed' | null>(null);
  useEffect(() => {
    let alive = true;
    void tolerantInvoke(commands.getSlikSkriverDu()).then((r) => {
      if (alive) setAnswer(r.ok ? 'yes' : r.missing ? 'missing' : 'failed');
    });
    return () => {
      alive = false;
    };
  }, []);
  const known = answer !== null && (answer === 'failed' || settings !== null || settingsRead);
  if (answer === null || answer === 'failed' || !settings) return { chosen: null, known };
  const flag = settings.text.slik_skriver_du_valgt;
  if (answer === 'yes') return { chosen: flag, known };
  return { chosen: flag || !!readStorage('kvisla.slikSkriverDu'), known };
}

export default function Home() {
  const { t, i18n } = useTranslation();
  const snapshot = useHistorySnapshot();
  const kvisl = useKvislSettings();
  const reload = () => void useHistorySnapshotStore.getState().load();
  const now = useMinuteClock(reload);
  const name = useFirstName();
  const duration = useDurationText();
  const binding = useSettingsStore((s) => {
    return s.settings?.bindings?.transcribe?.current_binding ?? '';
  });
  const [dismissed, setDismissed] = useState(() => parseDismissed(readStorage(dismissedKey)));
  const [slikDismissed, setSlikDismissed] = useState(() => readStorage(slikKey) === '1');
  const [share, setShare] = useState<ShareCardData | null>(null);
  const style = useStyleChosen(kvisl.settings, kvisl.read);
  const updates = useUpdates();
  const readyUpdate =
    updates.status?.tilstand === 'klar'
      ? { version: updates.status.ny_versjon ?? '', notes: updates.status.notater ?? '' }
      : null;

  const stats = snapshot.stats;
  const days = stats?.wordsByDay ?? [];
  const empty = isEmptyHome(snapshot.loading, snapshot.history.length, stats);
  const loadingFigures = !stats && snapshot.loading;
  const ready = useDictationReady();
  const pace = paceOf(stats);
  const week = weekWords(days);
  const weekSaved = savedMinutes(week, pace);
  const streak = streakOf(stats);
  const chip = streakChip(streak, stats?.longestStreak ?? null);

  const notices = buildNotices({
    now,
    days,
    dismissed,
    empty,
    slikDismissed,
    slikChosen: style.chosen,
    wordListOpens: true,
    update: readyUpdate,
  });

  const dismiss = (notice: Notice) => {
    if (notice.id === 'slik') {
      writeStorage(slikKey, '1');
      setSlikDismissed(true);
      return;
    }
    const next = [...dismissed, notice.id];
    writeStorage(dismissedKey, JSON.stringify(next));
    setDismissed(next);
  };

  const openWeekShare = () => {
    const lw = lastWeek(days, now);
    const at = supportEmail.indexOf('@');
    setShare({
      lead: t('kvisl_settings.hjem.tipUke.shareLead'),
      words: formatCount(lw.words),
      tiles: [{ value: duration(durationOf(savedMinutes(lw.words, pace))), label: t('kvisl_settings.hjem.tipUke.shareSaved') }],
      heat: heatGrid(days, 12, now),
      site: at >= 0 ? supportEmail.slice(at + 1) : supportEmail,
    });
  };

  const bucket = greetingBucket(now.getHours());
  const heading = name
    ? t('kvisl_settings.hjem.greetingWithName.' + bucket, { name })
    : t('kvisl_settings.hjem.greeting.' + bucket);
  const dateText = formatLongWeekdayDate(now, localeFor(i18n.language));
  const summary = summaryLine(stats, empty, ready);
  const summaryValues = {
    today: 'today' in summary ? formatCount(summary.today) : undefined,
    total: 'total' in summary ? formatCount(summary.total) : undefined,
  };

  return (
    // Busy until the notices it shows are known: one coming late would add itself, and its
    // controls, to a page already read.
    <section className="m-page h-page" data-page="hjem" aria-busy={style.known ? undefined : true}>
      <header className={'h-greeting' + (notices.length ? ' h-greeting-stacked' : '')}>
        <div className="h-date">{dateText}</div>
        <div>
          <h1 className="m-page-title h-title">{heading}</h1>
          {loadingFigures ? (
            <div className="h-skeleton h-skeleton-line" aria-hidden="true" />
          ) : (
            <p className="h-summary" data-testid="summary">
              <RichText k={'kvisl_settings.hjem.' + summary.key} values={summaryValues} tags={{ b: <b /> }} />
            </p>
          )}
        </div>
      </header>

      {notices.length > 0 && (
        <NoticeStrip notices={notices} days={days} now={now} pace={pace} onDismiss={dismiss} onShare={openWeekShare} onRestart={() => void updates.service.startPaNytt()} />
      )}

      {loadingFigures ? (
        <div className="h-cards" aria-hidden="true">
          <div className="h-card h-skeleton" />
          <div className="h-card h-skeleton" />
          <div className="h-card h-skeleton" />
        </div>
      ) : (
        !empty && (
          <div className="h-cards" role="group" aria-label={t('kvisl_settings.hjem.statsLabel')}>
            <WeekCard days={days} week={week} chip={chip} />
            <SavedCard minutes={weekSaved} />
            {pace !== null && <PaceCard pace={pace} />}
          </div>
        )
      )}

      <Meetings now={now} />

      <RecentTexts
        rows={snapshot.history}
        loading={snapshot.loading && snapshot.history.length === 0}
        retention={kvisl.settings?.privacy.history_retention ?? ''}
        now={now}
        ready={ready}
        binding={binding}
      />

      {share && (
        <Suspense fallback={null}>
          <ShareDialog data={share} onClose={() => setShare(null)} />
        </Suspense>
      )}
    </section>
  );
}

function NoticeStrip(props: {
  notices: Notice[];
  days: DayWords[];
  now: Date;
  pace: number | null;
  onDismiss: (n: Notice) => void;
  onShare: () => void;
  onRestart: () => void;
}) {
  const { t } = useTranslation();
  const duration = useDurationText();
  const { notices } = props;
  const [index, setIndex] = useState(0);
  const [paused, setPaused] = useState(false);
  const hover = useRef(false);
  const focus = useRef(false);
  const current = notices[Math.min(index, notices.length - 1)];
  // Reduced motion stops the turning at once, also when it is asked for with the window open.
  const reduced = useMedia('(prefers-reduced-motion: reduce)');

  useEffect(() => {
    if (notices.length < 2 || paused || reduced) return;
    const timer = setTimeout(() => setIndex((i) => (i + 1) % notices.length), rotationMs);
    return () => clearTimeout(timer);
  }, [index, notices.length, paused, reduced]);

  useEffect(() => {
    if (index >= notices.length) setIndex(0);
  }, [index, notices.length]);

  const updatePause = () => setPaused(hover.current || focus.current);
  const key = /mac/i.test(navigator.platform) ? '⌃⇧M' : 'Ctrl+Alt+Shift+M';

  let title = '';
  let body = '';
  let action: { label: string; run: () => void } | null = null;
  let picture = 'skriv';
  if (current.id === 'oppdatering' && 'version' in current) {
    title = t('kvisl_oppdatering.ready.title', { versjon: current.version });
    body = current.notes;
    action = { label: t('kvisl_oppdatering.ready.restart'), run: props.onRestart };
    picture = 'lampe';
  } else if ('kind' in current) {
    const lw = lastWeek(props.days, props.now);
    title = t('kvisl_settings.hjem.tipUke.title', {
      ord: formatCount(lw.words),
      tid: duration(durationOf(savedMinutes(lw.words, props.pace))),
    });
    body = t('kvisl_settings.hjem.tipUke.body');
    action = { label: t('kvisl_settings.hjem.tipUke.action'), run: props.onShare };
  } else if (current.id === 'slik') {
    title = t('kvisl_settings.hjem.slikTitle');
    body = t('kvisl_settings.hjem.slikBody');
    action = { label: t('kvisl_settings.hjem.slikGo'), run: () => navigate('stil') };
  } else if (current.id === 'demp-033') {
    title = t('kvisl_settings.hjem.tipDemp.title');
    body = t('kvisl_settings.hjem.tipDemp.body', { key });
    picture = 'mote';
  } else if (current.id === 'ordliste') {
    title = t('kvisl_settings.hjem.tipOrdliste.title');
    body = t('kvisl_settings.hjem.tipOrdliste.body');
    action = { label: t('kvisl_settings.hjem.tipOrdliste.action'), run: () => navigate('ordliste') };
    picture = 'pult';
  }

  return (
    <div
      className="h-notices"
      role="region"
      aria-label={t('kvisl_settings.hjem.tipsLabel')}
      data-testid="notices"
      data-paused={paused ? '1' : '0'}
      onMouseEnter={() => ((hover.current = true), updatePause())}
      onMouseLeave={() => ((hover.current = false), updatePause())}
      onFocus={() => ((focus.current = true), updatePause())}
      onBlur={() => ((focus.current = false), updatePause())}
    >
      <div className={'h-notice-picture h-pic-' + picture} aria-hidden="true" />
      <div className="h-notice-text" aria-live={paused ? 'polite' : 'off'} data-notice={current.id}>
        <div className="h-notice-title">{title}</div>
        {body && <div className="h-notice-body">{body}</div>}
        {action && (
          <button type="button" className="h-button h-button-accent" onClick={action.run}>
            {action.label}
          </button>
        )}
      </div>
      {current.closable && (
        <button
          type="button"
          className="h-notice-close"
          aria-label={t('kvisl_settings.hjem.tipsClose')}
          title={t('kvisl_settings.hjem.tipsClose')}
          onClick={() => props.onDismiss(current)}
        >
          ×
        </button>
      )}
      {notices.length > 1 && (
        <div className="h-notice-dots">
          {notices.map((n, i) => (
            <button
              key={n.id}
              type="button"
              className={'h-dot' + (n === current ? ' h-dot-on' : '')}
              aria-label={t('kvisl_settings.hjem.noticeN', { n: i + 1, of: notices.length })}
              aria-current={n === current}
              onClick={() => setIndex(i)}
            />
          ))}
        </div>
      )}
    </div>
  );
}

function WeekCard({ days, week, chip }: { days: DayWords[]; week: number; chip: ReturnType<typeof streakChip> }) {
  const { t } = useTranslation();
  const bars = weekBars(days);
  const today = bars.length - 1;
  return (
    <div className="h-card" data-testid="week-card">
      <div className="h-card-label">{t('kvisl_settings.hjem.week')}</div>
      <div className="h-card-value">
        {formatCount(week)} <span className="h-unit">{t('kvisl_settings.hjem.words')}</span>
      </div>
      {chip && (
        <div className={'h-chip' + (chip.hot ? ' h-chip-hot' : '')} data-testid="streak">
          {t('kvisl_settings.hjem.streakChip', { count: chip.count })}
          {chip.record && (
            <span className="h-record" title={t('kvisl_settings.hjem.recordNow')}>
              {' · '}
              {t('kvisl_settings.hjem.recordShort')}
            </span>
          )}
        </div>
      )}
      <div className="h-bars">
        {bars.map((b, i) => {
          const date = dateOf(b.day);
          const short = i === today ? t('kvisl_common.days.today') : t('kvisl_common.days.' + date.getDay());
          const long = i === today ? t('kvisl_common.days.today') : new Intl.DateTimeFormat('nb-NO', { weekday: 'long' }).format(date);
          return (
            <div
              key={b.day}
              className={'h-bar' + (i === today ? ' h-bar-today' : '')}
              role="img"
              aria-label={long + ': ' + t('kvisl_settings.hjem.barWords', { count: b.words, n: formatCount(b.words) })}
            >
              <div className="h-bar-track">
                {b.height !== null && (
                  <div className="h-bar-fill" style={{ height: `${b.height * 100}%` }}>
                    <span className="h-bar-n">{formatCount(b.words)}</span>
                  </div>
                )}
              </div>
              <div className="h-bar-day">{i === today ? short : short.slice(0, 3)}</div>
            </div>
          );
        })}
      </div>
    </div>
  );
}

function SavedCard({ minutes }: { minutes: number }) {
  const { t } = useTranslation();
  const duration = useDurationText();
  const meter = savedMeter(minutes);
  return (
    <div className="h-card" data-testid="saved-card">
      <div className="h-card-label">{t('kvisl_settings.hjem.saved')}</div>
      <div className="h-card-value">{duration(durationOf(minutes))}</div>
      <div className="h-meter" role="meter" aria-label={t('kvisl_settings.hjem.saved')} aria-valuemin={0} aria-valuemax={1} aria-valuenow={meter.fill}>
        <div className="h-meter-fill" style={{ width: `${meter.fill * 100}%` }} />
      </div>
      {meter.sub && (
        <div className="h-card-sub">
          {meter.sub.key === 'savedSome'
            ? t('kvisl_settings.hjem.savedSome', { pct: meter.sub.pct })
            : t('kvisl_settings.hjem.' + meter.sub.key)}
        </div>
      )}
    </div>
  );
}

function PaceCard({ pace }: { pace: number }) {
  const { t } = useTranslation();
  const top = Math.max(pace, typingWpm);
  return (
    <div className="h-card" data-testid="pace-card" aria-label={t('kvisl_settings.hjem.paceLabel', { wpm: pace, typing: typingWpm })}>
      <div className="h-card-label">{t('kvisl_settings.hjem.pace')}</div>
      <div className="h-card-value">
        {formatCount(pace)} <span className="h-unit">{t('kvisl_settings.hjem.wpmUnit')}</span>
      </div>
      {[
        ['paceYou', pace],
        ['paceTyping', typingWpm],
      ].map(([key, value]) => (
        <div className="h-pace-row" key={key as string}>
          <span className="h-pace-name">{t('kvisl_settings.hjem.' + key)}</span>
          <div className="h-pace-track">
            <div className={'h-pace-fill' + (key === 'paceYou' ? ' h-pace-you' : '')} style={{ width: `${((value as number) / top) * 100}%` }} />
          </div>
          <span className="h-pace-n">{value}</span>
        </div>
      ))}
    </div>
  );
}
