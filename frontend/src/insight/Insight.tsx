// The insight page: the chosen period in figures, the chart, habits, the user's own words, and
// the share picture.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { RichText } from '../theme/i18n/rich';
import { tolerantInvoke } from '../theme/tolerant';
import type { KvislDictEntry } from '../theme/bindings/types.gen';
import { useHistorySnapshot } from '../stores/historySnapshot';
import { useKvislSettings } from '../stores/kvislSettingsStore';
import { formatCount, localeFor } from '../lib/format';
import { supportEmail } from '../lib/site';
import { dateOf, durationOf, savedMinutes, typingWpm } from '../home/figures';
import { useDurationText } from '../home/Home';
import { compareLength, variantIndex } from './compare';
import { availableDays, effectivePeriod, monthWords, paceFromStats, paceMultiple, peakDay, periodOptions, periodView, type Period, type Retention } from './period';
import { busiestHour, longestDictation, whereRows } from './habits';
import { activeCells, heatGrid, pageWeeks } from './heat';
import { chartWidth, hoverIndex, monotonePath, scaleOf, smoothed, tickIndices, xAt, yAt } from './chart';
import { learnedWord, voiceFindings, voiceTexts, yourDay, type WordListEntry } from './voice';
import { HeatMap } from './HeatMap';
import { Segmented } from './Segmented';
import ShareDialog from './ShareDialog';
import type { ShareCardData } from './shareCard';
import { commands } from '../theme/bindings/commands.gen';
import './insight.css';

export function normaliseRetention(value: unknown): Retention {
  const v = String(value ?? '').replace(/_(?=\d)/g, '');
  return v === 'hours24' || v === 'days30' || v === 'dont_keep' ? v : 'days7';
}

function useComparisonText() {
  const { t } = useTranslation();
  return (words: number, date: Date, offset: number | null): string | null => {
    const c = compareLength(words);
    if (!c) return null;
    const n = c.n === undefined ? undefined : c.n <= 12 && c.n >= 2 ? t('kvisl_settings.vovediz.tall.' + c.n) : formatCount(c.n);
    const what = t('kvisl_settings.vovediz.' + c.key, { n });
    if (offset === null) return what.charAt(0).toLocaleUpperCase('nb') + what.slice(1);
    return t(`kvisl_settings.vovediz.sier.${c.bucket}.v${variantIndex(c.bucket, date, offset)}`, { what });
  };
}

function useWordList(): WordListEntry[] | null {
  const [list, setList] = useState<WordListEntry[] | null>(null);
  useEffect(() => {
    let alive = true;
    void tolerantInvoke(commands.getKvislDictionary()).then((r) => {
      if (!alive || !r.ok || !Array.isArray(r.data)) return;
      setList(r.data.filter((e) => e.enabled).map(({ kind, written }) => ({ kind, written })));
    });
    return () => {
      alive = false;
    };
  }, []);
  return list;
}

export default function Insight() {
  const { t, i18n } = useTranslation();
  const locale = localeFor(i18n.language);
  const data = useHistorySnapshot();
  const kvisl = useKvislSettings();
  const wordList = useWordList();
  const compare = useComparisonText();
  const duration = useDurationText();
  const [choice, setChoice] = useState<Period>('p7');
  const [hover, setHover] = useState<number | null>(null);
  const [sharing, setSharing] = useState(false);
  const wasLoading = useRef(data.loading && !data.stats);

  const retention = normaliseRetention(kvisl.settings?.privacy.history_retention);
  const stats = data.stats;
  const u = stats?.wordsByDay ?? [];
  const now = new Date();
  const available = availableDays(stats, retention);
  const options = periodOptions(stats, retention);
  const period = effectivePeriod(choice, stats, retention);
  const view = periodView(u, period, stats?.wordsTotal ?? null, available);
  const pace = paceFromStats(u, stats?.audioSeconds ?? null);
  const saved = savedMinutes(view.total, pace);
  const today = u.length ? u[u.length - 1].words : 0;
  const offset = period === 'p7' ? 0 : period === 'p30' ? 1 : 2;
  const grid = useMemo(() => heatGrid(u, pageWeeks(u), new Date()), [u]);
  const texts = useMemo(() => voiceTexts(data.history), [data.history]);
  const voice = useMemo(() => voiceFindings(texts), [texts]);
  const appName = t('app');
  const learned = useMemo(() => learnedWord(wordList, texts, appName), [wordList, texts, appName]);
  const myDay = yourDay(u);

  const loading = data.loading && !stats;
  const sumU = u.reduce((s, d) => s + d.words, 0);
  const empty = !loading && sumU === 0 && !stats?.wordsTotal;
  const notKept = !!stats?.fromHistory && retention === 'dont_keep';

  const dayName = (day: string, i: number, m: number) =>
    i === m - 1 ? t('kvisl_common.days.today') : t('kvisl_common.days.' + dateOf(day).getDay());

  const dictations =
    period === 'all' ? (stats?.dictations ?? 0) : stats?.fromHistory && view.shown.length
      ? data.history.filter((e) => e.timestamp * 1000 >= dateOf(view.shown[0].day).getTime()).length
      : null;

  const lead =
    period === 'all'
      ? t('kvisl_settings.vovediz.leadAll')
      : view.shown.length === 7
        ? t('kvisl_settings.vovediz.legendLast')
        : view.shown.length === 30
          ? t('kvisl_settings.vovediz.legendLast30')
          : t('kvisl_settings.vovediz.legendLastN', { count: view.shown.length });

  const shareData = (): ShareCardData => {
    const month = monthWords(u, now);
    const tiles = [];
    if (stats?.wordsTotal !== null && stats?.wordsTotal !== undefined)
      tiles.push({ value: formatCount(stats.wordsTotal), label: t('kvisl_settings.vovediz.shareTotal') });
    if (pace !== null) tiles.push({ value: formatCount(pace), label: t('kvisl_settings.vovediz.sharePace') });
    if ((stats?.currentStreak ?? 0) >= 1)
      tiles.push({ value: String(stats!.currentStreak), label: t('kvisl_settings.vovediz.shareStreak', { count: stats!.currentStreak }) });
    const at = supportEmail.indexOf('@');
    return {
      lead: t('kvisl_settings.vovediz.shareLead', { month: new Intl.DateTimeFormat(locale, { month: 'long' }).format(now) }),
      words: formatCount(month),
      comparison: compare(month, now, null) ?? undefined,
      tiles,
      heat: grid,
      site: at >= 0 ? supportEmail.slice(at + 1) : supportEmail,
    };
  };

  const fourth =
    pace !== null
      ? {
          label: t('kvisl_settings.vovediz.pace'),
          value: formatCount(pace),
          unit: t('kvisl_settings.vovediz.paceUnit'),
          sub: paceMultiple(pace) !== null ? t('kvisl_settings.vovediz.paceSub', { x: paceMultiple(pace)!.toLocaleString(locale) }) : null,
        }
      : dictations !== null
        ? { label: t('kvisl_settings.vovediz.dictations'), value: formatCount(dictations), unit: '', sub: lead }
        : null;

  const cleanup = (
    [
      ['fillersRemoved', 'fillersLine'],
      ['restartsFixed', 'restartsLine'],
      ['dictionaryHits', 'dictHitsLine'],
      ['lineBreaks', 'breaksLine'],
    ] as const
  ).filter(([field]) => (stats?.[field] ?? 0) > 0);
  const where = whereRows(stats?.categoryShare ?? null);
  const showHeat = activeCells(grid) >= 3;
  const habitItems = stats?.busiestHour != null || stats?.longestDictationS != null || (stats?.longestStreak ?? 0) >= 2;

  return (
    <section className={'m-page v-page' + (wasLoading.current && !loading ? ' v-fade' : '')} data-page="vovediz">
      <header className="v-head">
        <h1 className="m-page-title">{t('kvisl_settings.vovediz.title')}</h1>
        {!loading && !empty && (
          <div className="v-tools">
            {options.length > 1 && (
              <Segmented
                label={t('kvisl_settings.vovediz.period')}
                testId="periods"
                options={options}
                value={period}
                onChange={(p) => {
                  setChoice(p);
                  setHover(null);
                }}
                text={(p) => t('kvisl_settings.vovediz.' + p)}
              />
            )}
            <button type="button" className="v-button" onClick={() => setSharing(true)}>
              {t('kvisl_settings.vovediz.share')}
            </button>
          </div>
        )}
      </header>

      {loading ? (
        <div aria-hidden="true">
          <div className="v-card v-skeleton v-skeleton-field" />
          <div className="v-strip">
            {[0, 1, 2, 3].map((i) => (
              <div key={i} className="v-cell-card v-skeleton" />
            ))}
          </div>
        </div>
      ) : empty ? (
        <div className="v-card v-field">
          <h2 className="v-empty-title">{notKept ? t('kvisl_settings.vovediz.emptyNotKept') : t('kvisl_settings.vovediz.emptyTitle')}</h2>
          {!notKept && <p className="v-muted">{t('kvisl_settings.vovediz.emptyLine')}</p>}
          <svg className="v-chart" viewBox="0 0 600 120" aria-label={t('kvisl_settings.vovediz.chartLabelEmpty')}>
            <line x1="0" x2="600" y1="117" y2="117" className="v-floor" />
            <circle cx="600" cy="117" r="4" className="v-wait" />
          </svg>
        </div>
      ) : (
        <>
          <div className="v-card v-field" data-testid="field">
            <div className="v-lead">{lead}</div>
            <div className="v-total">
              <span data-testid="total">{formatCount(view.total)}</span> <span className="v-unit">{t('kvisl_settings.vovediz.wordsUnit')}</span>
              {view.chip !== null && (
                <span className={'v-chip' + (view.chip < 0 ? ' v-chip-muted' : '')} data-testid="chip">
                  {view.chip > 0
                    ? t('kvisl_settings.vovediz.more', { pct: view.chip })
                    : view.chip < 0
                      ? t('kvisl_settings.vovediz.fewer', { pct: -view.chip })
                      : t('kvisl_settings.vovediz.same')}
                </span>
              )}
            </div>
            <div className="v-compare">{compare(view.total, now, offset)}</div>
            <Chart key={period} view={view} hover={hover} setHover={setHover} dayName={dayName} lead={lead} locale={locale} />
          </div>

          <div className="v-strip" data-testid="strip">
            <StripCell label={t('kvisl_settings.vovediz.today')} value={formatCount(today)} unit={t('kvisl_settings.vovediz.wordsUnit')} sub={compare(today, now, null)} />
            <StripCell
              label={t('kvisl_settings.vovediz.perDay')}
              value={formatCount(view.perDay)}
              unit={t('kvisl_settings.vovediz.perDayUnit')}
              sub={t('kvisl_settings.vovediz.perDaySub', { count: view.activeSpan })}
            />
            <StripCell
              label={t('kvisl_settings.vovediz.saved')}
              value={duration(durationOf(saved))}
              sub={t('kvisl_settings.vovediz.savedUnit', { wpm: typingWpm })}
            />
            {fourth && <StripCell label={fourth.label} value={fourth.value} unit={fourth.unit} sub={fourth.sub} />}
          </div>

          <div className="v-grid">
            {cleanup.length > 0 && (
              <div className="v-card">
                <h2 className="v-card-title">{t('kvisl_settings.vovediz.cleaned')}</h2>
                <ul className="v-lines">
                  {cleanup.map(([field, key]) => (
                    <li key={field}>
                      <RichText
                        k={'kvisl_settings.vovediz.' + key}
                        values={{ count: stats![field], n: formatCount(stats![field] ?? 0) }}
                        tags={{ b: <b /> }}
                      />
                    </li>
                  ))}
                </ul>
              </div>
            )}
            {where.length > 0 && (
              <div className="v-card" data-testid="where">
                <h2 className="v-card-title">{t('kvisl_settings.vovediz.where')}</h2>
                {where.map((r, i) => (
                  <div key={r.kind} className={'v-where' + (i === 0 ? ' v-where-top' : '')}>
                    <div className="v-where-row">
                      <span>{t('kvisl_common.kinds.' + r.kind)}</span>
                      <span>{r.text.key === 'pct' ? t('kvisl_settings.vovediz.pct', { pct: r.text.pct }) : t('kvisl_settings.vovediz.pctUnder')}</span>
                    </div>
                    <div className="v-where-bar">
                      <div style={{ width: r.width + '%' }} />
                    </div>
                  </div>
                ))}
              </div>
            )}
            {(habitItems || showHeat) && (
              <div className="v-card v-wide" data-testid="habits">
                <h2 className="v-card-title">{t('kvisl_settings.vovediz.habits')}</h2>
                <div className="v-habits">
                  {stats?.busiestHour != null && (() => {
                    const h = busiestHour(stats.busiestHour);
                    return <Fact value={t('kvisl_settings.vovediz.hours', { from: h.from, to: h.to })} sub={t('kvisl_settings.vovediz.' + h.sub)} />;
                  })()}
                  {stats?.longestDictationS != null && (() => {
                    const l = longestDictation(stats.longestDictationS);
                    const value =
                      l.key === 'duration' ? duration(durationOf(l.minutes)) : t('kvisl_settings.vovediz.' + l.key, l as Record<string, unknown>);
                    return <Fact value={value} sub={t('kvisl_settings.vovediz.longestSub')} />;
                  })()}
                  {(stats?.longestStreak ?? 0) >= 2 && (
                    <Fact
                      value={t('kvisl_settings.vovediz.streak', { count: stats!.longestStreak })}
                      sub={
                        (stats!.currentStreak ?? 0) >= stats!.longestStreak!
                          ? t('kvisl_settings.vovediz.streakNow')
                          : t('kvisl_settings.vovediz.streakSub')
                      }
                    />
                  )}
                </div>
                {showHeat && <HeatMap grid={grid} streak={stats?.currentStreak ?? 0} />}
              </div>
            )}
            {(voice.phrase || voice.word || learned || myDay) && (
              <div className="v-card v-wide" data-testid="voice">
                <h2 className="v-card-title">{t('kvisl_settings.vovediz.voice')}</h2>
                <div className="v-habits">
                  {voice.phrase && (
                    <Fact
                      label={t('kvisl_settings.vovediz.voicePhrase')}
                      value={'«' + voice.phrase.value + '»'}
                      sub={t('kvisl_settings.vovediz.voicePhraseSub', { count: voice.phrase.count })}
                    />
                  )}
                  {voice.word && (
                    <Fact label={t('kvisl_settings.vovediz.voiceWord')} value={voice.word.value} sub={t('kvisl_settings.vovediz.voiceWordSub', { count: voice.word.count })} />
                  )}
                  {learned && (
                    <Fact label={t('kvisl_settings.vovediz.voiceFixed')} value={learned.written} sub={t('kvisl_settings.vovediz.voiceFixedSub', { count: learned.uses })} />
                  )}
                  {myDay && (
                    <Fact
                      label={t('kvisl_settings.vovediz.voiceDay')}
                      value={t('kvisl_common.days.' + myDay.weekday)}
                      sub={t('kvisl_settings.vovediz.voiceDaySub', { n: formatCount(myDay.average) })}
                    />
                  )}
                </div>
              </div>
            )}
          </div>
        </>
      )}
      {sharing && <ShareDialog data={shareData()} onClose={() => setSharing(false)} />}
    </section>
  );
}

function StripCell({ label, value, unit, sub }: { label: string; value: string; unit?: string; sub?: string | null }) {
  return (
    <div className="v-cell-card">
      <div className="v-cell-label">{label}</div>
      <div className="v-cell-value">
        {value} {unit && <span className="v-unit">{unit}</span>}
      </div>
      {sub && <div className="v-cell-sub">{sub}</div>}
    </div>
  );
}

function Fact({ label, value, sub }: { label?: string; value: string; sub: string }) {
  return (
    <div className="v-fact">
      {label && <div className="v-cell-label">{label}</div>}
      <div className="v-fact-value">{value}</div>
      <div className="v-cell-sub">{sub}</div>
    </div>
  );
}

function Chart(props: {
  view: ReturnType<typeof periodView>;
  hover: number | null;
  setHover: (i: number | null) => void;
  dayName: (day: string, i: number, m: number) => string;
  lead: string;
  locale: string;
}) {
  const { t } = useTranslation();
  const { shown, floor, before } = props.view;
  const m = shown.length;
  const values = smoothed(shown.map((d) => d.words));
  const beforeValues = before.map((d) => d.words);
  const q = scaleOf(values, beforeValues);
  const start = Math.min(floor, m - 1);
  const points = values.map((v, i) => [xAt(i, m), yAt(v, q)] as [number, number]);
  const line = monotonePath(points.slice(start));
  const area = line ? `${line}L${xAt(m - 1, m)},117L${xAt(start, m)},117Z` : '';
  const ghost = before.length === m ? monotonePath(beforeValues.map((v, i) => [xAt(i, m), yAt(v, q)] as [number, number])) : '';
  const peak = peakDay(shown);
  const last = m - 1;
  const shortDate = (day: string) => new Intl.DateTimeFormat(props.locale, { day: 'numeric', month: 'short' }).format(dateOf(day));
  const weekdayShort = (day: string) => new Intl.DateTimeFormat(props.locale, { weekday: 'short' }).format(dateOf(day));
  const readout =
    props.hover !== null
      ? t('kvisl_settings.vovediz.readout', { day: props.dayName(shown[props.hover].day, props.hover, m), words: formatCount(shown[props.hover].words) })
      : peak >= 0 && shown[peak].words > 0
        ? t('kvisl_settings.vovediz.most', { day: props.dayName(shown[peak].day, peak, m), words: formatCount(shown[peak].words) })
        : '';
  const label =
    peak >= 0 && shown[peak].words > 0
      ? t('kvisl_settings.vovediz.chartLabel', {
          day: props.dayName(shown[peak].day, peak, m),
          words: formatCount(shown[peak].words),
          today: formatCount(shown[last]?.words ?? 0),
        })
      : t('kvisl_settings.vovediz.chartLabelEmpty');
  return (
    <div className="v-chart-wrap">
      <div className="v-readout" data-testid="readout">
        {readout}
      </div>
      {ghost && (
        <div className="v-legend">
          <span className="v-legend-now">{props.lead}</span>
          <span className="v-legend-before">{t('kvisl_settings.vovediz.legendBefore')}</span>
        </div>
      )}
      <svg
        className="v-chart"
        viewBox="0 0 600 120"
        preserveAspectRatio="none"
        role="img"
        aria-label={label}
        onMouseMove={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          props.setHover(hoverIndex((e.clientX - r.left) / r.width, m, floor));
        }}
        onMouseLeave={() => props.setHover(null)}
      >
        <line x1="0" x2={chartWidth} y1={yAt(q / 2, q)} y2={yAt(q / 2, q)} className="v-gridline" />
        <line x1="0" x2={chartWidth} y1={yAt(q, q)} y2={yAt(q, q)} className="v-gridline" />
        {ghost && <path d={ghost} className="v-ghost" />}
        {area && <path d={area} className="v-area" />}
        {line && <path d={line} className="v-line" />}
        {floor > 0 && <line x1={xAt(floor, m)} x2={xAt(floor, m)} y1="9" y2="117" className="v-floor-mark" />}
        {props.hover !== null && (
          <>
            <line x1={points[props.hover][0]} x2={points[props.hover][0]} y1="0" y2="120" className="v-cursor" />
            <circle cx={points[props.hover][0]} cy={points[props.hover][1]} r="4" className="v-dot" />
          </>
        )}
        {m > 0 && <circle cx={points[last][0]} cy={points[last][1]} r="4" className="v-dot v-dot-today" />}
      </svg>
      <div className="v-ticks">
        {tickIndices(m).map((i) => (
          <span key={i} style={{ left: `${(xAt(i, m) / chartWidth) * 100}%` }}>
            {i === last ? (
              t('kvisl_common.days.today')
            ) : m <= 14 ? (
              <>
                <span className="v-tick-long">{t('kvisl_common.days.' + dateOf(shown[i].day).getDay())}</span>
                <span className="v-tick-short">{weekdayShort(shown[i].day)}</span>
              </>
            ) : (
              shortDate(shown[i].day)
            )}
          </span>
        ))}
      </div>
    </div>
  );
}
