// The history section: past dictations in pages of 30, with the saved mark, delete, the player,
// re-transcription and the import of audio files.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Check, Copy, FileAudio, Pause, Play, RotateCw, Square, Star, Trash2 } from 'lucide-react';
import { listen } from '../theme/ipc';
import { copyText } from '../lib/copy';
import { notifyError } from '../lib/notify';
import { pagePlatform } from '../lib/platform';
import { useTranslationJobs } from './jobs';
import { appendPage, applyUpdate, assetAddress, entryDate, HISTORY_PAGE, importFiles, pickFiles, timeText, type HistoryEntry } from './history';
import { Spinner } from './rows';
import type { HistoryUpdatePayload, PaginatedHistory } from '../theme/bindings/types.gen';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

// One row's sound plays at a time.
let playing: HTMLAudioElement | null = null;

function Player({ entry }: { entry: HistoryEntry }) {
  const audio = useRef<HTMLAudioElement>(null);
  const blob = useRef<string | null>(null);
  const [source, setSource] = useState<string | null>(null);
  const [fetching, setFetching] = useState(false);
  const [paused, setPaused] = useState(true);
  const [time, setTime] = useState(0);
  const [duration, setDuration] = useState(NaN);
  const [dragging, setDragging] = useState<number | null>(null);

  useEffect(
    () => () => {
      if (blob.current) URL.revokeObjectURL(blob.current);
      if (playing === audio.current) playing = null;
    },
    [],
  );

  const play = async () => {
    const el = audio.current;
    if (!el) return;
    if (!source) {
      setFetching(true);
      try {
        const path = await unwrap(commands.getAudioFilePath(entry.file_name));
        let url = assetAddress(path);
        if (pagePlatform() === 'linux') {
          const bytes = await (await fetch(url)).arrayBuffer();
          url = URL.createObjectURL(new Blob([bytes], { type: 'audio/wav' }));
          if (blob.current) URL.revokeObjectURL(blob.current);
          blob.current = url;
        }
        setSource(url);
        el.src = url;
      } catch (error) {
        console.error('Failed to get audio file path:', error);
        setFetching(false);
        return;
      }
      setFetching(false);
    }
    if (playing && playing !== el) playing.pause();
    playing = el;
    await el.play().catch((error) => console.error('Failed to play audio:', error));
  };

  useEffect(() => {
    if (dragging === null) return;
    const release = () => {
      if (audio.current) audio.current.currentTime = dragging;
      setDragging(null);
    };
    window.addEventListener('pointerup', release);
    return () => window.removeEventListener('pointerup', release);
  }, [dragging]);

  const shown = dragging ?? time;
  const fill = Number.isFinite(duration) && duration > 0 ? (duration - shown < 0.1 ? 100 : (shown / duration) * 100) : 0;
  return (
    <div className="hist-player" data-playing={!paused || undefined}>
      <audio
        ref={audio}
        preload="none"
        onPlay={() => setPaused(false)}
        onPause={() => setPaused(true)}
        onEnded={() => setPaused(true)}
        onTimeUpdate={(e) => setTime(e.currentTarget.currentTime)}
        onLoadedMetadata={(e) => setDuration(e.currentTarget.duration)}
        onDurationChange={(e) => setDuration(e.currentTarget.duration)}
      />
      <button
        type="button"
        className="adv-icon-button hist-play"
        aria-label={paused ? 'Play' : 'Pause'}
        disabled={fetching}
        onClick={() => (paused ? void play() : audio.current?.pause())}
      >
        {fetching ? <Spinner /> : paused ? <Play size={14} /> : <Pause size={14} />}
      </button>
      <span className="hist-time">{timeText(shown)}</span>
      <input
        type="range"
        className="hist-seek"
        min={0}
        max={Number.isFinite(duration) ? duration : 0}
        step={0.01}
        value={shown}
        style={{ backgroundSize: `${fill}% 100%` }}
        onPointerDown={(e) => setDragging(Number((e.target as HTMLInputElement).value))}
        onChange={(e) => (dragging !== null ? setDragging(Number(e.target.value)) : audio.current && (audio.current.currentTime = Number(e.target.value)))}
        aria-label="Seek"
      />
      <span className="hist-time">{timeText(duration)}</span>
    </div>
  );
}

function EntryRow({ entry, onStar, onDelete }: { entry: HistoryEntry; onStar: () => void; onDelete: () => void }) {
  const { t, i18n } = useTranslation();
  const jobs = useTranslationJobs();
  const job = jobs.jobs[String(entry.id)];
  const [copied, setCopied] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const [overflows, setOverflows] = useState(false);
  const [cancelling, setCancelling] = useState(false);
  const textRef = useRef<HTMLParagraphElement>(null);
  useEffect(() => {
    const el = textRef.current;
    if (!el) return;
    const measure = () => setOverflows(el.scrollHeight > el.clientHeight + 1);
    measure();
    const observer = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(measure) : null;
    observer?.observe(el);
    return () => observer?.disconnect();
  }, [entry.transcription_text]);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(timer);
  }, [copied]);
  useEffect(() => {
    if (!job) setCancelling(false);
  }, [job]);
  const text = entry.transcription_text;
  let body: string;
  if (job) {
    // Only a running job has a share done.
    const percent = job.state === 'running' ? Math.round(job.percent) : 0;
    body = job.state === 'queued' ? t('settings.history.waiting') : percent > 0 ? t('settings.history.transcribingPercent', { percent }) : t('settings.history.transcribing');
  } else if (text) body = text;
  else body = entry.source_name ? t('settings.history.notTranscribed') : t('settings.history.transcriptionFailed');
  return (
    <li className="hist-row" data-entry={entry.id}>
      <div className="hist-top">
        <span className="hist-date">{entryDate(entry.timestamp, i18n.language)}</span>
        {entry.source_name ? (
          <span className="hist-source" title={entry.source_name}>
            <FileAudio size={13} /> <span className="hist-source-name">{entry.source_name}</span>
          </span>
        ) : null}
        <span className="hist-buttons">
          <button
            type="button"
            className="adv-icon-button"
            aria-label={t('settings.history.copyToClipboard')}
            title={t('settings.history.copyToClipboard')}
            disabled={!text || Boolean(job)}
            onClick={() =>
              void copyText(String(text)).then(
                (ok) => (ok === false ? notifyError('settings.history.copyError') : setCopied(true)),
                () => notifyError('settings.history.copyError'),
              )
            }
          >
            {copied ? <Check size={14} /> : <Copy size={14} />}
          </button>
          <button
            type="button"
            className={'adv-icon-button' + (entry.saved ? ' hist-starred' : '')}
            aria-label={entry.saved ? t('settings.history.unsave') : t('settings.history.save')}
            aria-pressed={entry.saved === true}
            data-star={entry.id}
            onClick={onStar}
          >
            <Star size={14} fill={entry.saved ? 'currentColor' : 'none'} />
          </button>
          {job ? (
            <button
              type="button"
              className="adv-icon-button"
              aria-label={t('settings.history.cancelTranscription')}
              disabled={cancelling}
              onClick={() => {
                setCancelling(true);
                void commands.cancelHistoryEntryTranscription(entry.id).catch((e) => console.error('Failed to cancel transcription:', e));
              }}
            >
              <Square size={12} />
            </button>
          ) : (
            <button
              type="button"
              className="adv-icon-button"
              aria-label={t('settings.history.retranscribe')}
              title={t('settings.history.retranscribe')}
              onClick={() => void commands.retryHistoryEntryTranscription(entry.id).catch((e) => console.error('Failed to retranscribe:', e))}
            >
              <RotateCw size={14} />
            </button>
          )}
          <button type="button" className="adv-icon-button" aria-label={t('settings.history.delete')} title={t('settings.history.delete')} onClick={onDelete}>
            <Trash2 size={14} />
          </button>
        </span>
      </div>
      <p ref={textRef} dir="auto" className={'hist-text' + (expanded ? ' hist-text-open' : '') + (job ? ' hist-text-job' : '')}>
        {body}
      </p>
      {overflows || expanded ? (
        <button type="button" className="hist-more" onClick={() => setExpanded(!expanded)}>
          {expanded ? t('settings.history.showLess') : t('settings.history.showMore')}
        </button>
      ) : null}
      <Player entry={entry} />
    </li>
  );
}

export function HistorySection() {
  const { t } = useTranslation();
  const [entries, setEntries] = useState<HistoryEntry[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [hasMore, setHasMore] = useState(false);
  const reading = useRef(false);
  const sentinel = useRef<HTMLDivElement>(null);
  const listRef = useRef<HistoryEntry[]>([]);
  listRef.current = entries;

  const readFirst = useCallback(async () => {
    reading.current = true;
    try {
      const page = await unwrap(commands.getHistoryEntries(null, HISTORY_PAGE));
      setEntries(appendPage([], page.entries));
      setHasMore(page.has_more);
    } catch (error) {
      console.error('Failed to load history entries:', error);
    } finally {
      reading.current = false;
      setLoaded(true);
    }
  }, []);

  const readMore = useCallback(async () => {
    if (reading.current) return;
    const last = listRef.current.at(-1);
    if (!last) return;
    reading.current = true;
    try {
      const page = await unwrap(commands.getHistoryEntries(last.id, HISTORY_PAGE));
      setEntries((list) => appendPage(list, page.entries));
      setHasMore(page.has_more);
    } catch (error) {
      console.error('Failed to load history entries:', error);
    } finally {
      reading.current = false;
    }
  }, []);

  useEffect(() => {
    void readFirst();
    return listen<HistoryUpdatePayload>('history-update-payload', (e) => {
      setEntries((list) => applyUpdate(list, e.payload) ?? list);
    });
  }, [readFirst]);

  useEffect(() => {
    const el = sentinel.current;
    if (!el || !loaded || !hasMore || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver((seen) => seen.some((s) => s.isIntersecting) && void readMore(), { threshold: 0 });
    observer.observe(el);
    return () => observer.disconnect();
  }, [loaded, hasMore, readMore, entries.length]);

  const star = async (entry: HistoryEntry) => {
    const flip = (list: HistoryEntry[]) => list.map((e) => (e.id === entry.id ? { ...e, saved: !e.saved } : e));
    setEntries(flip);
    try {
      await unwrap(commands.toggleHistoryEntrySaved(entry.id));
    } catch (error) {
      console.error('Failed to toggle saved status:', error);
      setEntries((l) => l.map((e) => (e.id === entry.id ? { ...e, saved: entry.saved } : e)));
    }
  };

  const remove = async (entry: HistoryEntry) => {
    setEntries((list) => list.filter((e) => e.id !== entry.id));
    try {
      await unwrap(commands.deleteHistoryEntry(entry.id));
    } catch {
      notifyError('settings.history.deleteError');
      void readFirst();
    }
  };

  const pick = async () => {
    try {
      const paths = await pickFiles(t('settings.history.mediaFiles'));
      await importFiles(paths);
    } catch (error) {
      console.error('Failed to pick a file to transcribe:', error);
      notifyError('settings.history.transcribeFailed');
    }
  };

  return (
    <section className="adv-group hist">
      <div className="hist-head">
        <h2 className="adv-group-title">{t('settings.history.title')}</h2>
        <span className="hist-head-buttons">
          <button type="button" className="kv-button" data-action="import" onClick={() => void pick()}>
            {t('settings.history.transcribeFile')}
          </button>
          <button
            type="button"
            className="kv-button"
            onClick={() =>
              void unwrap(commands.openRecordingsFolder()).catch((e) => console.error('Failed to open recordings folder:', e))
            }
          >
            {t('settings.history.openFolder')}
          </button>
        </span>
      </div>
      {!loaded ? (
        <div className="adv-muted hist-loading">
          <Spinner /> {t('settings.history.loading')}
        </div>
      ) : entries.length === 0 ? (
        <p className="adv-muted">{t('settings.history.empty')}</p>
      ) : (
        <ul className="hist-list" data-history-count={entries.length}>
          {entries.map((e) => (
            <EntryRow key={e.id} entry={e} onStar={() => void star(e)} onDelete={() => void remove(e)} />
          ))}
        </ul>
      )}
      <div ref={sentinel} className="hist-sentinel" aria-hidden="true" />
    </section>
  );
}
