// One meeting: its head (title, participants, copy and menu), the summary card or the live panel,
// and the tabs for the minutes, the transcript and the notes.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { ArrowLeft, Ellipsis, X } from 'lucide-react';
import { listen } from '../theme/ipc';
import { copyText } from '../lib/copy';
import { localeFor } from '../lib/format';
import { isPc } from '../lib/platform';
import { readDetail } from './backend';
import { LevelMeter, Names, Popover, Skeleton } from './bits';
import { copyMarkdown, deleteMeeting, mailMeeting, openSystemAudioSettings } from './actions';
import { FolderPicker, MeetingDeleteAsk } from './MeetingList';
import { Minutes } from './Minutes';
import { ModelOfferPanel } from './ModelOfferPanel';
import { canWriteMinutes } from './modelOffer';
import { Notes } from './Notes';
import { saveMeeting } from './save';
import { buildSpeakers, initials, parseParticipants, type Speaker } from './speakers';
import { SpeakerForm } from './SpeakerForm';
import { durationText, timerText } from './time';
import { Transcript } from './Transcript';
import { Ask } from './Ask';
import type { Hub } from './useHub';
import type { MoteDetalj, MoteMeta, OpptakStatus } from './types';
import { commands } from '../theme/bindings/commands.gen';
import { Switch } from '../lib/Switch';

export const COPIED_MS = 1400;
export const TITLE_CHARS = 120;
export const PARTICIPANT_CHARS = 4000;

type Tab = 'summary' | 'transcript' | 'notes';

function muteKey(): string {
  return document.documentElement.dataset.platform === 'macos' ? '⌃⇧M' : 'Ctrl+Alt+Shift+M';
}

function TitleField({ meta, onSave }: { meta: MoteMeta; onSave: (tittel: string) => Promise<boolean> }) {
  const { t } = useTranslation();
  const [value, setValue] = useState(meta.tittel);
  const editing = useRef(false);
  useEffect(() => {
    if (!editing.current) setValue(meta.tittel);
  }, [meta.tittel]);
  const commit = async () => {
    editing.current = false;
    const next = value.replace(/\s*\r?\n\s*/g, ' ').trim();
    if (!next || next === meta.tittel) {
      setValue(meta.tittel);
      return;
    }
    if (!(await onSave(next))) setValue(meta.tittel);
  };
  return (
    <textarea
      className="mt-title"
      data-testid="title"
      rows={1}
      aria-label={t('kvisl_moter.view.titleLabel')}
      maxLength={TITLE_CHARS}
      value={value}
      placeholder={t('kvisl_kalender.noTitle')}
      onFocus={() => (editing.current = true)}
      onChange={(e) => setValue(e.target.value.replace(/\r?\n/g, ' '))}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          e.currentTarget.blur();
        } else if (e.key === 'Escape') {
          e.preventDefault();
          setValue(meta.tittel);
          editing.current = false;
          requestAnimationFrame(() => (e.target as HTMLTextAreaElement).blur());
        }
      }}
      onBlur={() => void commit()}
    />
  );
}

function People({ meta, onSave }: { meta: MoteMeta; onSave: (deltakere: string) => Promise<boolean> }) {
  const { t } = useTranslation();
  const [editing, setEditing] = useState(false);
  const [value, setValue] = useState(meta.deltakere ?? '');
  const lines = (meta.deltakere ?? '').split(/\r?\n/).map((l) => l.trim()).filter(Boolean);
  const done = async () => {
    setEditing(false);
    const next = value.split(/\r?\n/).map((l) => l.trim()).filter(Boolean).join('\n');
    if (next !== lines.join('\n')) await onSave(next);
  };
  if (!editing) {
    return (
      <button type="button" className="mt-people" data-testid="people" onClick={() => { setValue(lines.join('\n')); setEditing(true); }}>
        {lines.length ? lines.join(', ') : t('kvisl_moter.view.addPeople')}
      </button>
    );
  }
  return (
    <textarea
      autoFocus
      className="mt-people-edit"
      data-testid="people-edit"
      aria-label={t('kvisl_moter.view.people')}
      placeholder={t('kvisl_moter.view.peoplePlaceholder')}
      maxLength={PARTICIPANT_CHARS}
      rows={Math.max(3, value.split('\n').length + 1)}
      value={value}
      onChange={(e) => setValue(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
          e.preventDefault();
          void done();
        } else if (e.key === 'Escape') {
          e.preventDefault();
          setEditing(false);
        }
      }}
      onBlur={() => void done()}
    />
  );
}

function LivePanel({ status, meta, info, stop }: { status: OpptakStatus; meta: MoteMeta; info: Hub['info']; stop: () => void }) {
  const { t } = useTranslation();
  const [muted, setMuted] = useState<boolean | null>(null);
  const [silentClosed, setSilentClosed] = useState(false);
  const shownMuted = muted ?? status.dempet;
  useEffect(() => setMuted(null), [status.dempet]);
  const toggleMute = async () => {
    const next = !shownMuted;
    setMuted(next);
    try {
      setMuted(await commands.kvislMoteDemp(next));
    } catch {
      setMuted(null);
    }
  };
  const openAudio = () => {
    void openSystemAudioSettings();
    const again = () => {
      window.removeEventListener('focus', again);
      commands.kvislMoteSystemlydIgjen().catch(() => undefined);
    };
    window.addEventListener('focus', again);
  };
  const people = parseParticipants(meta.deltakere);
  const pc = isPc();
  return (
    <section className="mt-card mt-live mt-live-view" data-testid="live-panel">
      <span className="mt-live-dot" aria-hidden="true" />
      <span className="mt-live-time" data-testid="live-time">{timerText(status.sekunder)}</span>
      <span className="mt-live-meters">
        <span className="mt-meter-box"><LevelMeter level={shownMuted ? 0 : status.mikrofon} label={t('kvisl_moter.view.you')} /><span>{t('kvisl_moter.view.you')}</span></span>
        {status.systemlyd ? (
          <span className="mt-meter-box"><LevelMeter level={status.system} label={t('kvisl_moter.view.others')} /><span>{t('kvisl_moter.view.others')}</span></span>
        ) : null}
      </span>
      {people.length ? <span className="mt-muted">{people.join(', ')}</span> : null}
      <span className="mt-live-buttons">
        <label className="mt-switch-row" title={t(shownMuted ? 'kvisl_moter.view.unmute' : 'kvisl_moter.view.mute', { key: muteKey() })}>
          <Switch testId="mute" checked={shownMuted} onChange={() => void toggleMute()} />
          <span>{t('kvisl_moter.pille.mute')}</span>
        </label>
        <button type="button" className="mt-button mt-button-stop" data-testid="stop" onClick={stop}>{t('kvisl_moter.view.stop')}</button>
      </span>
      <div className="mt-warnings">
        {!status.systemlyd ? <p className="mt-warning">{t('kvisl_moter.view.micOnly')}</p> : null}
        {status.skrivefeil ? <p className="mt-warning mt-warning-bad">{t('kvisl_moter.view.diskFull')}</p> : null}
        {status.mikrofon_stille ? <p className="mt-warning">{t('kvisl_moter.view.micSilent')}</p> : null}
        {status.system_borte ? <p className="mt-warning">{t('kvisl_moter.view.systemBorte')}</p> : null}
        {status.system_stille && !status.system_borte && !silentClosed ? (
          <p className="mt-warning">
            {t(pc ? 'kvisl_moter.view.systemSilentPc' : 'kvisl_moter.view.systemSilent')}
            {pc ? null : <button type="button" className="mt-link" onClick={openAudio}>{t('kvisl_moter.view.systemSilentOpen')}</button>}
            <button type="button" className="mt-icon-button" aria-label={t('kvisl_moter.view.close')} onClick={() => setSilentClosed(true)}><X size={15} /></button>
          </p>
        ) : null}
      </div>
      {info && !canWriteMinutes(info) ? <ModelOfferPanel info={info} /> : null}
    </section>
  );
}

function dateLine(meta: MoteMeta, locale: string, now: Date, t: (k: string, v?: Record<string, unknown>) => string): string {
  const d = new Date(meta.startet);
  const options: Intl.DateTimeFormatOptions = { weekday: 'long', day: 'numeric', month: 'long' };
  if (d.getFullYear() !== now.getFullYear()) options.year = 'numeric';
  const day = new Intl.DateTimeFormat(locale, options).format(d);
  const hh = String(d.getHours()).padStart(2, '0');
  const mm = String(d.getMinutes()).padStart(2, '0');
  return `${day.charAt(0).toLocaleUpperCase(locale) + day.slice(1)} · ${t('kvisl_moter.clock', { hh, mm })} · ${durationText(meta.varighet_s, t)}`;
}

export function MeetingView({ id, hub, now, onClose }: { id: string; hub: Hub; now: Date; onClose: () => void }) {
  const { t, i18n } = useTranslation();
  const locale = localeFor(i18n.language);
  const [detail, setDetail] = useState<MoteDetalj | null>(null);
  const loaded = useRef(false);
  const recording = hub.status?.id === id;
  const [tab, setTab] = useState<Tab>(recording ? 'notes' : 'summary');
  const wasRecording = useRef(recording);
  const [menu, setMenu] = useState<null | 'menu' | 'folder' | 'ask'>(null);
  const [copied, setCopied] = useState(false);
  const [naming, setNaming] = useState<string | null>(null);
  const [filter, setFilter] = useState<string[]>([]);
  const [jump, setJump] = useState<{ sid: string; n: number } | null>(null);
  const [progress, setProgress] = useState(0);
  const root = useRef<HTMLDivElement>(null);

  // The hub changes with every status poll; the load must not, or each poll would re-read the meeting.
  const gone = useRef(() => {});
  gone.current = () => {
    onClose();
    void hub.reloadList();
  };
  const load = useCallback(async () => {
    const answer = await readDetail(id);
    if (answer === 'feil') return;
    if (answer === null) {
      if (loaded.current) gone.current();
      return;
    }
    loaded.current = true;
    setDetail(answer);
  }, [id]);

  useEffect(() => {
    void load();
    return listen<MoteMeta>('kvisl-mote', ({ payload }) => {
      if (payload?.id === id) void load();
    });
  }, [id, load]);

  // The minutes tab once the recording ends.
  useEffect(() => {
    if (wasRecording.current && !recording) {
      setTab('summary');
      void load();
    }
    wasRecording.current = recording;
  }, [recording, load]);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  // The reading progress follows the main area's scroll.
  useEffect(() => {
    const scroller = root.current?.closest('.m-main') as HTMLElement | null;
    if (!scroller) return;
    const onScroll = () => {
      const max = scroller.scrollHeight - scroller.clientHeight;
      setProgress(max > 0 ? Math.min(1, scroller.scrollTop / max) : 0);
    };
    scroller.addEventListener('scroll', onScroll, { passive: true });
    return () => scroller.removeEventListener('scroll', onScroll);
  }, []);

  const meta = detail?.meta;
  const participants = useMemo(() => parseParticipants(meta?.deltakere), [meta?.deltakere]);
  const speakers: Speaker[] = useMemo(() => {
    if (!detail) return [];
    const owners = (detail.referat?.neste_steg ?? []).map((s) => s.hvem ?? '').filter(Boolean);
    return buildSpeakers(detail.talere, owners, participants, t);
  }, [detail, participants, t]);
  const known = useMemo(() => [...new Set([...participants, ...speakers.flatMap((s) => s.words)])], [participants, speakers]);

  const changed = useCallback(
    (m: MoteMeta) => {
      setDetail((d) => (d ? { ...d, meta: m } : d));
      hub.replaceRow(m);
    },
    [hub],
  );
  const save = async (change: { tittel?: string; deltakere?: string }) => (await saveMeeting(id, change, changed)) !== null;

  // Opened, the view takes the focus from the list that went inert beneath it: onto its heading,
  // once it has one, unless the focus is in the view already.
  const heading = useRef<HTMLHeadingElement>(null);
  const landed = useRef(false);
  useEffect(() => {
    if (!meta || landed.current) return;
    landed.current = true;
    if (!root.current?.contains(document.activeElement)) heading.current?.focus({ preventScroll: true });
  }, [meta]);

  const tabs: Tab[] = recording ? ['transcript', 'notes'] : ['summary', 'transcript', 'notes'];
  const shownTab: Tab = recording && tab === 'summary' ? 'notes' : tab;
  const tabKeys = (e: KeyboardEvent) => {
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
    e.preventDefault();
    const i = tabs.indexOf(shownTab);
    const next = tabs[(i + (e.key === 'ArrowRight' ? 1 : tabs.length - 1)) % tabs.length];
    setTab(next);
    root.current?.querySelector<HTMLButtonElement>(`[data-view-tab="${next}"]`)?.focus();
  };
  const jumpTo = (sid: string) => {
    setTab('transcript');
    setFilter([]);
    setJump({ sid, n: Date.now() });
  };
  const pickSpeaker = (sid: string) => {
    if (detail?.transkript.some((r) => r.taler === sid)) {
      setFilter([sid]);
      setTab('transcript');
    }
  };

  if (!detail || !meta) {
    return (
      <div className="mt-view" ref={root} data-testid="meeting-view">
        <button type="button" className="mt-link mt-back" onClick={onClose}><ArrowLeft size={15} /> {t('kvisl_moter.view.back')}</button>
        <Skeleton lines={8} />
      </div>
    );
  }

  const short = detail.referat?.kort || detail.referat?.tldr || '';
  const namingSpeaker = naming ? speakers.find((s) => s.id === naming) : undefined;
  const canAsk = !recording && hub.info?.referat_claude === true && hub.info?.claude_nokkel === true;

  return (
    <div className="mt-view" ref={root} data-testid="meeting-view" data-id={id}>
      <span className="mt-readbar" style={{ transform: `scaleX(${progress})` }} aria-hidden="true" />
      <div className="mt-view-top">
        <button type="button" className="mt-link mt-back" onClick={onClose}><ArrowLeft size={15} /> {t('kvisl_moter.view.back')}</button>
        {detail.referat ? (
          <span className="mt-view-tools">
            <button type="button" className="mt-button" data-testid="copy" onClick={() => void copyText(detail.kopi).then((ok) => ok && setCopied(true))}>
              {copied ? t('kvisl_common.copied') : t('kvisl_moter.detail.copyShort')}
            </button>
            <span className="mt-row-tools mt-view-menu">
              <button type="button" className="mt-icon-button" aria-label={t('kvisl_moter.detail.more')} onClick={() => setMenu(menu ? null : 'menu')}><Ellipsis size={16} /></button>
              {menu === 'menu' ? (
                <Popover onClose={() => setMenu(null)} className="mt-menu">
                  <div role="menu">
                    <button type="button" role="menuitem" onClick={() => { setMenu(null); void mailMeeting(meta.tittel, detail.kopi); }}>{t('kvisl_moter.detail.email')}</button>
                    <button type="button" role="menuitem" onClick={() => { setMenu(null); void copyMarkdown(id); }}>{t('kvisl_moter.detail.copyMd')}</button>
                    <button type="button" role="menuitem" onClick={() => setMenu('folder')}>{t('kvisl_moter.detail.move')}</button>
                    <button type="button" role="menuitem" className="mt-danger" onClick={() => setMenu('ask')}>{t('kvisl_moter.detail.delete')}</button>
                  </div>
                </Popover>
              ) : null}
              {menu === 'folder' ? (
                <FolderPicker folders={hub.folders} current={meta.mappe} onClose={() => setMenu(null)} onPick={(f) => { setMenu(null); void saveMeeting(id, { mappe: f ?? '' }, changed); }} />
              ) : null}
              {menu === 'ask' ? (
                <MeetingDeleteAsk onCancel={() => setMenu(null)} onConfirm={() => { setMenu(null); void deleteMeeting(id).then((ok) => { if (ok) { hub.removeRow(id); onClose(); } }); }} />
              ) : null}
            </span>
          </span>
        ) : null}
      </div>

      <h1 className="mt-heading" ref={heading} tabIndex={-1} data-testid="meeting-heading">
        <TitleField meta={meta} onSave={(tittel) => save({ tittel })} />
      </h1>
      <People meta={meta} onSave={(deltakere) => save({ deltakere })} />

      {recording && hub.status ? (
        <LivePanel status={hub.status} meta={meta} info={hub.info} stop={() => void hub.stop()} />
      ) : (
        <section className="mt-card mt-summary" data-testid="summary-card">
          {short ? <p className="mt-short"><Names text={short} speakers={speakers} onPick={pickSpeaker} /></p> : null}
          <div className="mt-summary-foot">
            <span className="mt-speakers">
              {speakers.slice(0, 4).map((s) =>
                // Only the transcript's speakers carry a name the back end keeps.
                s.spoken ? (
                  <button key={s.id} type="button" className="mt-disc" data-slot={s.slot} title={s.label} aria-label={s.label} onClick={() => setNaming(s.id)}>
                    {initials(s)}
                  </button>
                ) : (
                  <span key={s.id} className="mt-disc" data-slot={s.slot} title={s.label}>{initials(s)}</span>
                ),
              )}
              {speakers.length > 4 ? <span className="mt-disc mt-disc-more">+{speakers.length - 4}</span> : null}
            </span>
            <span className="mt-muted" data-testid="date-line">{dateLine(meta, locale, now, t)}</span>
          </div>
        </section>
      )}
      {namingSpeaker ? (
        <SpeakerForm meetingId={id} speaker={namingSpeaker} participants={participants} speakers={speakers} onSaved={() => void load()} onClose={() => setNaming(null)} />
      ) : null}

      <div className="mt-tabs mt-view-tabs" role="tablist" onKeyDown={tabKeys}>
        {tabs.map((k) => (
          <button key={k} type="button" role="tab" data-view-tab={k} aria-selected={shownTab === k} tabIndex={shownTab === k ? 0 : -1}
            className={shownTab === k ? 'mt-tab mt-tab-on' : 'mt-tab'} onClick={() => setTab(k)}>
            {t('kvisl_moter.view.tabs.' + k)}
          </button>
        ))}
      </div>

      <div className="mt-tab-body" role="tabpanel">
        {shownTab === 'summary' ? (
          <>
            <Minutes detail={detail} info={hub.info} recording={recording} speakers={speakers} known={known} summaryShown={!!short}
              onJump={jumpTo} onPick={pickSpeaker} onRetried={() => { void load(); void hub.reloadList(); }} />
            {canAsk ? <Ask id={id} enabled={meta.status.steg === 'ferdig' && detail.transkript.length > 0} onJump={jumpTo} /> : null}
          </>
        ) : null}
        {shownTab === 'transcript' ? (
          <Transcript meta={meta} rows={detail.transkript} speakers={speakers} recording={recording} filter={filter} setFilter={setFilter} onName={setNaming} jump={jump} />
        ) : null}
        {shownTab === 'notes' ? <Notes id={id} initial={detail.notater} focus={recording} /> : null}
      </div>
    </div>
  );
}
