// The transcript: rows grouped by speaker, a filter per speaker, a search that marks its matches,
// and jumps that centre a row and flash it.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Marked, ProgressLine, Skeleton, StatusText } from './bits';
import { searchQuery } from './rules';
import { initials, type Speaker } from './speakers';
import { durationText } from './time';
import type { MoteMeta, Replikk } from './types';

export const FLASH_MS = 1500;

export function flashRow(sid: string): void {
  const row = document.getElementById('mote-seg-' + sid);
  if (!row) return;
  row.scrollIntoView?.({ block: 'center', behavior: 'smooth' });
  row.classList.remove('mt-flash');
  void row.offsetWidth;
  row.classList.add('mt-flash');
  setTimeout(() => row.classList.remove('mt-flash'), FLASH_MS);
}

export function Transcript({ meta, rows, speakers, recording, filter, setFilter, onName, jump }: {
  meta: MoteMeta;
  rows: Replikk[];
  speakers: Speaker[];
  recording: boolean;
  filter: string[];
  setFilter: (ids: string[]) => void;
  onName: (id: string) => void;
  jump: { sid: string; n: number } | null;
}) {
  const { t } = useTranslation();
  const [raw, setRaw] = useState('');
  const query = searchQuery(raw);

  useEffect(() => {
    if (jump) requestAnimationFrame(() => flashRow(jump.sid));
  }, [jump]);

  if (recording) return <p className="mt-muted mt-pad" data-testid="transcript-listening">{t('kvisl_moter.view.listening')}</p>;
  if (rows.length === 0) {
    if (meta.status.steg === 'ferdig' || meta.status.steg === 'feilet') return <p className="mt-muted mt-pad">{t('kvisl_moter.view.transcriptEmpty')}</p>;
    return (
      <div className="mt-pad">
        <p className="mt-muted"><StatusText status={meta.status} /></p>
        <ProgressLine status={meta.status} />
        <Skeleton lines={5} />
      </div>
    );
  }
  const bySpeaker = new Map(speakers.map((s) => [s.id, s]));
  const present = speakers.filter((s) => rows.some((r) => r.taler === s.id));
  const active = filter.length > 0 && filter.length < present.length ? new Set(filter) : null;
  const q = query?.toLocaleLowerCase('nb') ?? null;
  const visible = rows.filter((r) => (!active || active.has(r.taler)) && (!q || r.tekst.toLocaleLowerCase('nb').includes(q)));
  const groups: Replikk[][] = [];
  for (const r of visible) {
    const last = groups[groups.length - 1];
    if (last && last[0].taler === r.taler) last.push(r);
    else groups.push([r]);
  }
  const toggle = (id: string) => setFilter(filter.includes(id) ? filter.filter((x) => x !== id) : [...filter, id]);
  return (
    <div className="mt-transcript" data-testid="transcript">
      <div className="mt-transcript-head">
        <span>{t('kvisl_moter.transcript.speakers', { count: present.length })} · {durationText(meta.varighet_s, t)}</span>
        {present.length > 1 ? (
          <span className="mt-filter" aria-label={t('kvisl_moter.transcript.filter')}>
            {present.map((s) => (
              <button key={s.id} type="button" className="mt-disc" data-slot={s.slot} aria-pressed={filter.includes(s.id)} title={s.label} onClick={() => toggle(s.id)}>
                {initials(s)}
              </button>
            ))}
          </span>
        ) : null}
        <input type="search" className="mt-transcript-search" placeholder={t('kvisl_moter.transcript.search')} aria-label={t('kvisl_moter.transcript.search')} value={raw} onChange={(e) => setRaw(e.target.value)} />
      </div>
      {groups.map((g) => {
        const s = bySpeaker.get(g[0].taler);
        return (
          <div key={g[0].sid} className="mt-group" data-slot={s?.slot ?? 0}>
            <div className="mt-group-head">
              {/* A speaker to name, or the label the transcript gave; a transcript whose speakers were
                  never told apart gives none, and no control stands for one. */}
              {s ? (
                <button type="button" className="mt-group-name" data-slot={s.slot} onClick={() => onName(s.id)}>{s.label}</button>
              ) : g[0].taler ? (
                <span className="mt-group-name" data-slot={0}>{g[0].taler}</span>
              ) : null}
              {g[0].tid ? <button type="button" className="mt-time" onClick={() => flashRow(g[0].sid)}>{g[0].tid}</button> : null}
            </div>
            {g.map((r, i) => (
              <p key={r.sid} id={'mote-seg-' + r.sid} className="mt-seg">
                {i > 0 && r.tid ? <span className="mt-time mt-time-quiet">{r.tid}</span> : null}
                <Marked text={r.tekst} query={query} />
              </p>
            ))}
          </div>
        );
      })}
    </div>
  );
}
