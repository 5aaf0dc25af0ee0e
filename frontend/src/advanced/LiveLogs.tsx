// The live log viewer: the back end's log records as they arrive, the newest 1,000 kept, moved
// to the list four times a second so that a burst costs one render, not one per line.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { listen } from '../theme/ipc';
import { capped, clockText, levelTag, LOG_TICK_MS, STUCK_PX } from './rules';

export interface LogLine {
  id: number;
  level: number;
  time: string;
  message: string;
}

let nextId = 0;

export function LiveLogs() {
  const { t } = useTranslation();
  const [lines, setLines] = useState<LogLine[]>([]);
  const [paused, setPaused] = useState(false);
  const [copied, setCopied] = useState(false);
  const pending = useRef<LogLine[]>([]);
  const pausedRef = useRef(false);
  const stuck = useRef(true);
  const list = useRef<HTMLDivElement>(null);
  pausedRef.current = paused;

  useEffect(() => {
    const stop = listen<{ level?: number; message?: string }>('log://log', (e) => {
      const line = { id: nextId++, level: Number(e.payload?.level ?? 0), time: clockText(new Date()), message: String(e.payload?.message ?? '') };
      const next = pending.current;
      next.push(line);
      if (next.length > 2000) pending.current = capped(next);
    });
    const timer = setInterval(() => {
      if (pausedRef.current || pending.current.length === 0) return;
      const moved = capped(pending.current);
      pending.current = [];
      setLines((old) => capped(old.concat(moved)));
    }, LOG_TICK_MS);
    return () => {
      stop();
      clearInterval(timer);
    };
  }, []);

  useLayoutEffect(() => {
    const el = list.current;
    if (el && stuck.current) el.scrollTop = el.scrollHeight;
  }, [lines]);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(timer);
  }, [copied]);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(lines.map((l) => `${l.time} ${levelTag(l.level)} ${l.message}`).join('\n'));
      setCopied(true);
    } catch (error) {
      console.error('Failed to copy logs:', error);
    }
  };

  return (
    <div className="adv-logs" data-logs="">
      <div className="adv-logs-head">
        <span>
          {paused ? t('settings.debug.liveLogs.paused') : t('settings.debug.liveLogs.live')} ·{' '}
          <span data-log-count={lines.length}>{t('settings.debug.liveLogs.lineCount', { count: lines.length })}</span>
        </span>
        <span className="adv-logs-buttons">
          <button type="button" className="kv-button" onClick={() => setPaused(!paused)}>
            {paused ? t('settings.debug.liveLogs.resume') : t('settings.debug.liveLogs.pause')}
          </button>
          <button type="button" className="kv-button" disabled={lines.length === 0} onClick={() => void copy()}>
            {copied ? t('settings.debug.liveLogs.copied') : t('common.copy')}
          </button>
          <button
            type="button"
            className="kv-button"
            disabled={lines.length === 0}
            onClick={() => {
              pending.current = [];
              stuck.current = true;
              setLines([]);
            }}
          >
            {t('common.clear')}
          </button>
        </span>
      </div>
      <div
        ref={list}
        className="adv-logs-list"
        onScroll={(e) => {
          const el = e.currentTarget;
          stuck.current = el.scrollHeight - el.scrollTop - el.clientHeight < STUCK_PX;
        }}
      >
        {lines.length === 0 ? <div className="adv-muted">{t('settings.debug.liveLogs.empty')}</div> : null}
        {lines.map((l) => (
          <div key={l.id} className={'adv-log adv-log-' + levelTag(l.level).toLowerCase()} data-log-line="">
            <span className="adv-log-time">{l.time}</span> <span className="adv-log-tag">{levelTag(l.level)}</span>{' '}
            <span className="adv-log-message">{l.message}</span>
          </div>
        ))}
      </div>
    </div>
  );
}
