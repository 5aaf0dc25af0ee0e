// The minutes tab: what the meeting's state allows (the wait, the failure with its retry, the
// progress) and then the minutes themselves: decisions, tasks, open questions, the themes, and the
// feedback row.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Quote as QuoteIcon, ThumbsDown, ThumbsUp } from 'lucide-react';
import { helpAnchorFor, openHelp } from '../lib/help';
import { notifyError } from '../lib/notify';
import { openSettingsSection } from '../main/routes';
import { attempt } from './backend';
import { Names, ProgressLine, Skeleton, StatusText } from './bits';
import { openStylePolish } from './actions';
import { canRetry, beforeText } from './rules';
import { ModelOfferPanel } from './ModelOfferPanel';
import { canWriteMinutes, offersDownload } from './modelOffer';
import { cleanTask, dueDate } from './tasks';
import { readTicked, taskKey, writeTicked } from './ticked';
import type { Speaker } from './speakers';
import type { Linje, MoteDetalj, MoteInfo, NesteSteg } from './types';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export const THANKS_MS = 2200;
const REASONS = ['feil_navn', 'mangler_noe', 'for_langt', 'feil_fakta'] as const;

function Quote({ sitat, tid, sid, onJump }: { sitat?: string; tid?: string; sid?: string; onJump: (sid: string) => void }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  if (!sitat) return null;
  return (
    <span className="mt-quote-box">
      <button type="button" className="mt-quote-button" aria-expanded={open} onClick={() => setOpen(!open)} title={t('kvisl_moter.detail.showQuote')} aria-label={t('kvisl_moter.detail.showQuote')}><QuoteIcon size={11} /></button>
      {open ? (
        <span className="mt-quote" data-testid="quote">
          «{sitat}»
          {tid && sid ? (
            <button type="button" className="mt-time" title={t('kvisl_moter.detail.quoteTip')} onClick={() => onJump(sid)}>{tid}</button>
          ) : null}
        </span>
      ) : null}
    </span>
  );
}

function Point({ line, speakers, hover, setHover, onJump, onPick }: {
  line: Linje;
  speakers: Speaker[];
  hover: string | null;
  setHover: (id: string | null) => void;
  onJump: (sid: string) => void;
  onPick: (id: string) => void;
}) {
  const { t } = useTranslation();
  const before = line.tidligere ? beforeText(line.tidligere) : '';
  return (
    <li className={'mt-point' + (line.beslutning ? ' mt-point-decision' : '')}>
      <span className="mt-point-mark" aria-hidden="true">{line.beslutning ? '✓' : '•'}</span>
      <span className="mt-point-body">
        <Names text={line.tekst ?? ''} speakers={speakers} hover={hover} onHover={setHover} onPick={onPick} />
        {before ? (
          <span className="mt-before"> {t('kvisl_moter.detail.before')} <s>{before}</s></span>
        ) : null}
        <Quote sitat={line.sitat} tid={line.tid} sid={line.kilde_segment} onJump={onJump} />
        {line.under?.length ? (
          <ul className="mt-under">
            {line.under.map((u, i) => <li key={i}><Names text={u} speakers={speakers} hover={hover} onHover={setHover} onPick={onPick} /></li>)}
          </ul>
        ) : null}
      </span>
    </li>
  );
}

function Tasks({ id, steps, startet, speakers, known, hover, setHover, onJump, onPick }: {
  id: string;
  steps: NesteSteg[];
  startet: number;
  speakers: Speaker[];
  known: string[];
  hover: string | null;
  setHover: (id: string | null) => void;
  onJump: (sid: string) => void;
  onPick: (id: string) => void;
}) {
  const { t } = useTranslation();
  const [ticked, setTicked] = useState(() => readTicked(id, steps));
  const toggle = (key: string) => {
    const next = new Set(ticked);
    if (next.has(key)) next.delete(key);
    else next.add(key);
    writeTicked(id, next);
    setTicked(next);
  };
  return (
    <ul className="mt-tasks" data-testid="tasks">
      {steps.map((s, i) => {
        const key = taskKey(s);
        const clean = cleanTask(s, known);
        const ownerFirst = clean.owner.split(/\s+/)[0] ?? '';
        const speaker = speakers.find((sp) => sp.words.includes(clean.owner) || sp.words.includes(ownerFirst));
        const done = ticked.has(key);
        return (
          <li key={i} className={'mt-task' + (done ? ' mt-task-done' : '')} data-task={key}>
            <input type="checkbox" checked={done} aria-label={clean.text} onChange={() => toggle(key)} />
            <span className="mt-task-owner" data-slot={speaker?.slot ?? 0}>{ownerFirst || t('kvisl_moter.detail.nobody')}</span>
            <span className="mt-task-text"><Names text={clean.text} speakers={speakers} hover={hover} onHover={setHover} onPick={onPick} /></span>
            {s.frist ? <span className="mt-task-due">{dueDate(s.frist, startet)}</span> : null}
            <Quote sitat={s.sitat} tid={s.tid} sid={s.kilde_segment} onJump={onJump} />
          </li>
        );
      })}
    </ul>
  );
}

function Feedback({ id, stored }: { id: string; stored: string | null }) {
  const { t } = useTranslation();
  const [verdi, setVerdi] = useState(stored);
  const [chips, setChips] = useState(false);
  const [thanks, setThanks] = useState(false);
  useEffect(() => {
    if (!thanks) return;
    const timer = setTimeout(() => setThanks(false), THANKS_MS);
    return () => clearTimeout(timer);
  }, [thanks]);
  const send = async (v: 'opp' | 'ned', grunn: string | null) => {
    const answer = await attempt(unwrap(commands.kvislMoteTilbakemelding(id, v, grunn)));
    if (!answer.ok) {
      notifyError('kvisl_moter.errors.lagre');
      return;
    }
    setVerdi(answer.data?.verdi ?? v);
    setChips(false);
    setThanks(true);
  };
  return (
    <div className="mt-feedback" data-testid="feedback">
      <button type="button" className="mt-thumb" aria-pressed={verdi === 'opp'} aria-label={t('kvisl_moter.detail.good')} title={t('kvisl_moter.detail.good')} onClick={() => void send('opp', null)}><ThumbsUp size={15} /></button>
      <button type="button" className="mt-thumb" aria-pressed={verdi === 'ned'} aria-label={t('kvisl_moter.detail.better')} title={t('kvisl_moter.detail.better')} onClick={() => setChips(!chips)}><ThumbsDown size={15} /></button>
      {chips ? (
        <span className="mt-chips" onKeyDown={(e) => { if (e.key === 'Escape') { e.preventDefault(); setChips(false); } }}>
          {REASONS.map((r) => (
            <button key={r} type="button" className="mt-chip-button" autoFocus={r === 'feil_navn'} onClick={() => void send('ned', r)}>{t('kvisl_moter.detail.reasons.' + r)}</button>
          ))}
        </span>
      ) : null}
      {thanks ? <span className="mt-thanks" role="status">{t('kvisl_moter.detail.thanks')}</span> : null}
    </div>
  );
}

function Failure({ detail, info, onRetried }: { detail: MoteDetalj; info: MoteInfo | null; onRetried: () => void }) {
  const { t } = useTranslation();
  const status = detail.meta.status;
  const feil = status.steg === 'feilet' ? status.feil : '';
  if (feil === 'for_kort') return <p className="mt-failure">{t('kvisl_moter.errors.for_kort')}</p>;
  if (feil === 'ingen_modell' && info && !info.modell && offersDownload(info) && !canWriteMinutes(info)) {
    return <ModelOfferPanel info={info} meetingId={detail.meta.id} lead="kvisl_moter.errors.ingen_modell" />;
  }
  const key = t('kvisl_moter.errors.' + feil, { defaultValue: '' }) ? 'kvisl_moter.errors.' + feil : 'kvisl_moter.errors.referat_feil';
  const anchor = helpAnchorFor('meeting', feil);
  const noPath = feil === 'ingen_modell' && !canWriteMinutes(info);
  const retry = async () => {
    const answer = await attempt(unwrap(commands.kvislMoteRetry(detail.meta.id)));
    // A disk still too full for the record is said as such: the meeting stays as it was.
    if (!answer.ok) notifyError(answer.code === 'lagring' ? 'kvisl_moter.errors.lagring' : 'kvisl_moter.errors.referat_feil');
    onRetried();
  };
  return (
    <div className="mt-failure" data-testid="failure">
      <p>{t(key)}</p>
      <span className="mt-failure-tools">
        {anchor ? <button type="button" className="mt-link" onClick={() => void openHelp(anchor)}>{t('kvisl_hjelp.seHjelp')}</button> : null}
        {canRetry(detail.meta) ? (
          <button type="button" className="mt-button" data-testid="retry" disabled={noPath} onClick={() => void retry()}>{t('kvisl_moter.detail.retry')}</button>
        ) : null}
        {noPath ? <button type="button" className="mt-link" onClick={openStylePolish}>{t('kvisl_moter.modelDl.toStyle')}</button> : null}
      </span>
    </div>
  );
}

export function Minutes({ detail, info, recording, speakers, known, summaryShown, onJump, onPick, onRetried }: {
  detail: MoteDetalj;
  info: MoteInfo | null;
  recording: boolean;
  speakers: Speaker[];
  known: string[];
  summaryShown: boolean;
  onJump: (sid: string) => void;
  onPick: (id: string) => void;
  onRetried: () => void;
}) {
  const { t } = useTranslation();
  const [hover, setHover] = useState<string | null>(null);
  const hadMinutes = useRef(detail.referat !== null);
  const [enter, setEnter] = useState(false);
  useEffect(() => {
    if (detail.referat && !hadMinutes.current) {
      hadMinutes.current = true;
      setEnter(true);
    }
  }, [detail.referat]);

  const { meta, referat } = detail;
  if (recording || meta.status.steg === 'tar_opp') return <p className="mt-muted mt-pad">{t('kvisl_moter.view.afterMeeting')}</p>;
  if (meta.status.steg === 'feilet') return <Failure detail={detail} info={info} onRetried={onRetried} />;
  if (!referat) {
    return (
      <div className="mt-pad mt-wait" data-testid="minutes-wait">
        <p className="mt-muted"><StatusText status={meta.status} /></p>
        <ProgressLine status={meta.status} />
        {meta.status.steg === 'venter' ? (
          meta.status.grunn === 'konto' ? (
            <button type="button" className="mt-button" onClick={() => openSettingsSection('konto')}>{t('kvisl_moter.venter.kontoKnapp')}</button>
          ) : (
            <p className="mt-muted">{t('kvisl_moter.venter.nett')}</p>
          )
        ) : null}
        <Skeleton lines={6} />
      </div>
    );
  }
  const short = referat.kort || referat.tldr || '';
  const sections: { key: string; title: string; body: ReactNode }[] = [];
  const point = (l: Linje, i: number) => <Point key={i} line={l} speakers={speakers} hover={hover} setHover={setHover} onJump={onJump} onPick={onPick} />;
  if (referat.besluttet?.length) sections.push({ key: 'decisions', title: t('kvisl_moter.detail.decisions'), body: <ul className="mt-points">{referat.besluttet.map(point)}</ul> });
  if (referat.neste_steg?.length) {
    sections.push({
      key: 'tasks', title: t('kvisl_moter.detail.tasks'),
      body: <Tasks id={meta.id} steps={referat.neste_steg} startet={meta.startet} speakers={speakers} known={known} hover={hover} setHover={setHover} onJump={onJump} onPick={onPick} />,
    });
  }
  if (referat.apne?.length) sections.push({ key: 'open', title: t('kvisl_moter.detail.openQuestions'), body: <ul className="mt-points">{referat.apne.map(point)}</ul> });
  for (const [i, s] of (referat.seksjoner ?? []).entries()) {
    if (!s.punkter?.length && !s.tittel) continue;
    sections.push({ key: 'theme-' + i, title: s.tittel ?? '', body: <ul className="mt-points">{(s.punkter ?? []).map(point)}</ul> });
  }
  return (
    <div className={'mt-minutes' + (enter ? ' mt-enter' : '')} data-testid="minutes">
      <p className="mt-muted mt-readtime">{t('kvisl_moter.detail.readTime', { count: Math.max(1, detail.lesetid_min) })}</p>
      {!summaryShown && short ? <p className="mt-short"><Names text={short} speakers={speakers} hover={hover} onHover={setHover} onPick={onPick} /></p> : null}
      {sections.map((s) => (
        <section key={s.key} className="mt-section" data-section={s.key}>
          <h2>{s.title}</h2>
          {s.body}
        </section>
      ))}
      {sections.length === 0 && !short ? <p className="mt-muted">{t('kvisl_moter.detail.empty')}</p> : null}
      <Feedback id={meta.id} stored={detail.tilbakemelding?.verdi ?? null} />
    </div>
  );
}
