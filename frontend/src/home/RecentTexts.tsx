// The recent texts: search, day groups, and each row's copy, correct, flag, delete and retry.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { hasCommand, tolerantInvoke } from '../theme/tolerant';
import { RichText } from '../theme/i18n/rich';
import { copyText } from '../lib/copy';
import { keycaps } from '../lib/keycaps';
import { pagePlatform } from '../lib/platform';
import { formatClock, localeFor } from '../lib/format';
import { notifyError, notifySuccess } from '../lib/notify';
import { listen } from '../theme/ipc';
import type { SnapshotEntry } from '../stores/historySnapshot';
import { capitalise, correctionOutcome, dayHeading, groupByDay, isBlankRow, listedRows, matchingRows, rowsPerStep, shownText } from './recent';
import type { HistoryEntry, TranscriptionJob } from '../theme/bindings/types.gen';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

// Flagged since the page was loaded: shared by every mount of the home page.
const flaggedHere = new Set<number>();
const copiedMs = 1400;

// Which blank rows still have audio; the answer for a set that changed meanwhile is dropped.
function useRowsWithAudio(rows: SnapshotEntry[]): Set<number> {
  const blankIds = rows.filter(isBlankRow).map((r) => r.id);
  const key = blankIds.join(',');
  const [answer, setAnswer] = useState<{ key: string; ids: Set<number> }>({ key: '', ids: new Set() });
  useEffect(() => {
    if (!blankIds.length) return;
    let alive = true;
    void tolerantInvoke(unwrap(commands.kvislHarOpptak(blankIds))).then((r) => {
      if (alive) setAnswer({ key, ids: new Set(r.ok && Array.isArray(r.data) ? r.data : []) });
    });
    return () => {
      alive = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return answer.key === key ? answer.ids : new Set();
}

// Entries whose re-transcription runs: marked by a retry or any job event, unmarked when it ends.
function useRunning(): [Set<number>, (id: number, on: boolean, failed?: boolean) => void] {
  const [running, setRunning] = useState<Set<number>>(new Set());
  const ref = useRef(running);
  ref.current = running;
  const mark = (id: number, on: boolean, failed = false) => {
    if (!on && failed && ref.current.has(id)) notifyError('errors.transcriptionFailedTitle');
    setRunning((s) => {
      const next = new Set(s);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });
  };
  useEffect(
    () =>
      listen<TranscriptionJob>('transcription-job', (e) => {
        const id = Number(e.payload?.entry_id);
        const state = e.payload?.status?.state;
        if (!Number.isFinite(id)) return;
        if (state === 'finished') mark(id, false);
        else if (state === 'failed') mark(id, false, true);
        else mark(id, true);
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );
  return [running, mark];
}

export function RecentTexts(props: {
  rows: SnapshotEntry[];
  loading: boolean;
  retention: string;
  now: Date;
  ready: boolean;
  binding: string;
}) {
  const { t, i18n } = useTranslation();
  const withAudio = useRowsWithAudio(props.rows);
  const [running, mark] = useRunning();
  // Marking a text as badly heard, where this build has the command.
  const flagging = hasCommand('kvisl_ble_feil');
  const [, setFlagTick] = useState(0);
  const [query, setQuery] = useState('');
  const [count, setCount] = useState(rowsPerStep);
  const [formFor, setFormFor] = useState<number | null>(null);
  const [originalFor, setOriginalFor] = useState<number | null>(null);
  const [menuFor, setMenuFor] = useState<number | null>(null);
  const [askDelete, setAskDelete] = useState<number | null>(null);
  const [copied, setCopied] = useState<number | null>(null);
  const search = useRef<HTMLInputElement>(null);
  const locale = localeFor(i18n.language);

  useEffect(() => {
    if (copied === null) return;
    const timer = setTimeout(() => setCopied(null), copiedMs);
    return () => clearTimeout(timer);
  }, [copied]);

  const listed = listedRows(props.rows, withAudio);
  const matching = matchingRows(listed, query);
  const groups = groupByDay(matching.slice(0, count));
  const retention = props.retention.replace(/_(?=\d)/g, '');

  const copy = async (row: SnapshotEntry) => {
    if (await copyText(shownText(row))) setCopied(row.id);
    else notifyError('kvisl_common.copyFailed');
  };

  const retry = async (row: SnapshotEntry) => {
    mark(row.id, true);
    try {
      await commands.retryHistoryEntryTranscription(row.id);
    } catch (error) {
      console.error('Kvisla: retry failed', error);
      mark(row.id, false, true);
    }
  };

  const flag = async (row: SnapshotEntry) => {
    if (row.flagged || flaggedHere.has(row.id)) return;
    const r = await tolerantInvoke(unwrap(commands.kvislBleFeil(row.id)));
    if (r.ok) {
      flaggedHere.add(row.id);
      setFlagTick((n) => n + 1);
      notifySuccess('kvisl_settings.hjem.wrongThanks');
    } else if (!r.missing) notifyError('kvisl_common.saveFailed');
  };

  const clearCorrection = async (row: SnapshotEntry): Promise<boolean> => {
    try {
      await unwrap(commands.clearHistoryEntryCorrection(row.id));
      notifySuccess('kvisl_rett_opp.removed');
      return true;
    } catch (error) {
      console.error('Kvisla: could not clear the correction', error);
      notifyError('kvisl_common.saveFailed');
      return false;
    }
  };

  const remove = async (row: SnapshotEntry) => {
    setAskDelete(null);
    setMenuFor(null);
    try {
      await unwrap(commands.deleteHistoryEntry(row.id));
      if (formFor === row.id) setFormFor(null);
      notifySuccess('kvisl_settings.hjem.rowDeleted');
    } catch (error) {
      console.error('Kvisla: could not delete the text', error);
      notifyError('kvisl_settings.hjem.rowDeleteFailed');
    }
  };

  const headingOf = (date: Date) => {
    const h = dayHeading(date, props.now);
    if (h.key !== 'date') return t('kvisl_common.days.' + h.key);
    const options: Intl.DateTimeFormatOptions = { weekday: 'long', day: 'numeric', month: 'long' };
    if (h.withYear) options.year = 'numeric';
    return capitalise(new Intl.DateTimeFormat(locale, options).format(date));
  };

  return (
    <section className="h-recent" data-testid="recent">
      <div className="h-recent-head">
        <h2 className="h-section-title">{t('kvisl_settings.hjem.recent')}</h2>
        {listed.length > 0 && (
          <div className="h-search">
            <input
              ref={search}
              type="search"
              value={query}
              aria-label={t('kvisl_settings.hjem.search')}
              placeholder={t('kvisl_settings.hjem.search')}
              onChange={(e) => {
                setQuery(e.target.value);
                setCount(rowsPerStep);
              }}
              onKeyDown={(e) => {
                if (e.key === 'Escape') {
                  setQuery('');
                  setCount(rowsPerStep);
                }
              }}
            />
            {query && (
              <button
                type="button"
                className="h-search-clear"
                aria-label={t('kvisl_settings.hjem.clearSearch')}
                onClick={() => {
                  setQuery('');
                  setCount(rowsPerStep);
                  search.current?.focus();
                }}
              >
                ×
              </button>
            )}
          </div>
        )}
      </div>

      {props.loading && listed.length === 0 ? (
        <div aria-hidden="true">
          {[0, 1, 2].map((i) => (
            <div key={i} className="h-row h-skeleton h-skeleton-row" />
          ))}
        </div>
      ) : listed.length === 0 ? (
        retention === 'dont_keep' ? (
          <p className="h-empty-title">{t('kvisl_settings.hjem.emptyNotKept')}</p>
        ) : (
          <div className="h-empty" data-testid="empty">
            <div className="h-faint" style={{ width: '92%' }} />
            <div className="h-faint" style={{ width: '64%' }} />
            <div className="h-faint" style={{ width: '80%' }} />
            <p className="h-empty-title">{t('kvisl_settings.hjem.emptyTitle')}</p>
            {props.ready && props.binding && (
              <p className="h-empty-hint">
                <RichText
                  k="kvisl_common.ready.text"
                  values={{ key: props.binding }}
                  tags={{ kbd: () => <KeyCaps binding={props.binding} /> }}
                />
              </p>
            )}
          </div>
        )
      ) : matching.length === 0 ? (
        <p className="h-no-match">{t('kvisl_settings.hjem.noMatch', { query: query.trim() })}</p>
      ) : (
        <>
          {groups.map((g) => (
            <div key={g.key} className="h-group">
              <h3 className="h-group-title">{headingOf(g.date)}</h3>
              {g.rows.map((row) => (
                <Row
                  key={row.id}
                  row={row}
                  locale={locale}
                  blank={isBlankRow(row)}
                  running={running.has(row.id)}
                  flagging={flagging}
                  flagged={row.flagged || flaggedHere.has(row.id)}
                  formOpen={formFor === row.id}
                  originalOpen={originalFor === row.id}
                  menuOpen={menuFor === row.id}
                  asking={askDelete === row.id}
                  copied={copied === row.id}
                  onCopy={() => void copy(row)}
                  onRetry={() => void retry(row)}
                  onFlag={() => void flag(row)}
                  onToggleForm={() => {
                    setFormFor((f) => (f === row.id ? null : row.id));
                    setMenuFor(null);
                  }}
                  onCloseForm={() => setFormFor(null)}
                  onToggleOriginal={() => setOriginalFor((f) => (f === row.id ? null : row.id))}
                  onToggleMenu={() => {
                    setMenuFor((m) => (m === row.id ? null : row.id));
                    setAskDelete(null);
                  }}
                  onAskDelete={() => setAskDelete(row.id)}
                  onDelete={() => void remove(row)}
                  onClear={async () => {
                    setMenuFor(null);
                    return clearCorrection(row);
                  }}
                />
              ))}
            </div>
          ))}
          {matching.length > count && (
            <button type="button" className="h-button h-more" onClick={() => setCount((c) => c + rowsPerStep)}>
              {t('kvisl_settings.hjem.more')}
            </button>
          )}
        </>
      )}
    </section>
  );
}

// "ctrl+space" drawn as one cap per key: "Ctrl" "Space".
function KeyCaps({ binding }: { binding: string }) {
  const parts = keycaps(binding, pagePlatform());
  return (
    <span className="h-keys">
      {parts.map((p, i) => (
        <kbd key={i}>{p}</kbd>
      ))}
    </span>
  );
}

function Row(props: {
  row: SnapshotEntry;
  locale: 'nb-NO' | 'en-GB';
  blank: boolean;
  running: boolean;
  flagging: boolean;
  flagged: boolean;
  formOpen: boolean;
  originalOpen: boolean;
  menuOpen: boolean;
  asking: boolean;
  copied: boolean;
  onCopy: () => void;
  onRetry: () => void;
  onFlag: () => void;
  onToggleForm: () => void;
  onCloseForm: () => void;
  onToggleOriginal: () => void;
  onToggleMenu: () => void;
  onAskDelete: () => void;
  onDelete: () => void;
  onClear: () => Promise<boolean>;
}) {
  const { t } = useTranslation();
  const { row } = props;
  const correctButton = useRef<HTMLButtonElement>(null);
  const menuButton = useRef<HTMLButtonElement>(null);
  const wasOpen = useRef(props.formOpen);
  useEffect(() => {
    if (wasOpen.current && !props.formOpen) correctButton.current?.focus();
    wasOpen.current = props.formOpen;
  }, [props.formOpen]);
  const at = new Date(row.timestamp * 1000);
  const active = props.formOpen || props.menuOpen || props.copied;

  return (
    <div className={'h-row' + (active ? ' h-row-active' : '')} data-row={row.id} data-testid="row">
      <div className="h-row-time">{formatClock(at, props.locale)}</div>
      <div className="h-row-body">
        {props.blank ? (
          props.running ? (
            <span className="h-row-muted">{t('kvisl_settings.hjem.skriver')}</span>
          ) : (
            <span className="h-row-muted">
              {t('kvisl_settings.hjem.ingenTekst')}{' '}
              <button type="button" className="h-link" onClick={props.onRetry}>
                {t('kvisl_common.retry')}
              </button>
            </span>
          )
        ) : props.formOpen ? (
          <CorrectionForm row={row} onClose={props.onCloseForm} onClear={props.onClear} />
        ) : (
          <>
            <div className="h-row-text">{shownText(row)}</div>
            {row.corrected !== null && (
              <div className="h-row-corr">
                <span className="h-chip h-chip-small" data-testid="corrected">
                  {t('kvisl_rett_opp.mark')}
                </span>
                <button type="button" className="h-link" onClick={props.onToggleOriginal}>
                  {props.originalOpen ? t('kvisl_rett_opp.hideOriginal') : t('kvisl_rett_opp.showOriginal')}
                </button>
                {props.originalOpen && (
                  <div className="h-original">
                    <div className="h-original-label">{t('kvisl_rett_opp.original')}</div>
                    <div>{row.text}</div>
                  </div>
                )}
              </div>
            )}
          </>
        )}
      </div>
      {!props.blank && (
        <div className="h-row-actions">
          <button type="button" className="h-action" onClick={props.onCopy}>
            {props.copied ? t('kvisl_common.copied') : t('kvisl_common.copy')}
          </button>
          <button type="button" className="h-action" ref={correctButton} aria-expanded={props.formOpen} onClick={props.onToggleForm}>
            {t('kvisl_rett_opp.button')}
          </button>
          {props.flagging && (
            <button
              type="button"
              className={'h-action' + (props.flagged ? ' h-action-done' : '')}
              aria-disabled={props.flagged}
              onClick={props.onFlag}
            >
              {props.flagged ? '⚑ ' + t('kvisl_settings.hjem.wrongSent') : '⚐ ' + t('kvisl_settings.hjem.wrong')}
            </button>
          )}
          <div
            className="h-menu-wrap"
            onKeyDown={(e) => {
              // Escape closes the open menu, the focus back on its button.
              if (e.key !== 'Escape' || !props.menuOpen) return;
              e.preventDefault();
              e.stopPropagation();
              props.onToggleMenu();
              menuButton.current?.focus();
            }}
          >
            <button ref={menuButton} type="button" className="h-action" aria-haspopup="menu" aria-expanded={props.menuOpen} onClick={props.onToggleMenu}>
              {t('kvisl_settings.hjem.rowMore')}
            </button>
            {props.menuOpen && (
              <div className="h-menu" role="menu">
                {row.corrected !== null && (
                  <button type="button" role="menuitem" onClick={() => void props.onClear()}>
                    {t('kvisl_rett_opp.remove')}
                  </button>
                )}
                {props.asking ? (
                  <div className="h-ask">
                    <span>{t('kvisl_settings.hjem.rowDeleteAsk')}</span>
                    <button type="button" className="h-danger" onClick={props.onDelete}>
                      {t('kvisl_settings.hjem.rowDelete')}
                    </button>
                  </div>
                ) : (
                  <button type="button" role="menuitem" className="h-danger" onClick={props.onAskDelete}>
                    {t('kvisl_settings.hjem.rowDelete')}
                  </button>
                )}
              </div>
            )}
          </div>
        </div>
      )}
    </div>
  );
}

function CorrectionForm({ row, onClose, onClear }: { row: SnapshotEntry; onClose: () => void; onClear: () => Promise<boolean> }) {
  const { t } = useTranslation();
  const [text, setText] = useState(shownText(row));
  const [busy, setBusy] = useState(false);
  const box = useRef<HTMLTextAreaElement>(null);

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = Math.min(340, el.scrollHeight) + 'px';
  }, [text]);

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
  }, []);

  const save = async () => {
    if (busy) return;
    setBusy(true);
    try {
      const entry = await unwrap(commands.setHistoryEntryCorrection(row.id, text));
      const outcome = correctionOutcome(row.corrected !== null, entry?.corrected_text ?? null);
      if (outcome === 'saved') notifySuccess('kvisl_rett_opp.saved');
      else if (outcome === 'removed') notifySuccess('kvisl_rett_opp.removed');
      onClose();
    } catch (error) {
      console.error('Kvisla: could not save the correction', error);
      notifyError('kvisl_common.saveFailed');
      setBusy(false);
    }
  };

  const clear = async () => {
    if (busy) return;
    setBusy(true);
    if (await onClear()) onClose();
    else setBusy(false);
  };

  return (
    <div className="h-form">
      <textarea
        ref={box}
        className="h-form-box"
        aria-label={t('kvisl_rett_opp.label')}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Escape') onClose();
          else if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
            e.preventDefault();
            void save();
          }
        }}
      />
      <div className="h-form-buttons">
        <button type="button" className="h-button h-button-accent" disabled={busy} onClick={() => void save()}>
          {t('kvisl_rett_opp.save')}
        </button>
        <button type="button" className="h-button" disabled={busy} onClick={onClose}>
          {t('kvisl_rett_opp.cancel')}
        </button>
        {row.corrected !== null && (
          <button type="button" className="h-button" disabled={busy} onClick={() => void clear()}>
            {t('kvisl_rett_opp.remove')}
          </button>
        )}
      </div>
    </div>
  );
}
