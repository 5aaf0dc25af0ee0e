// The hub's list: the recording meeting first, then the meetings by day; each row with its time,
// title, duration, progress, people, status chip, folder and tools.
import { useState, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Ellipsis, Folder } from 'lucide-react';
import { localeFor } from '../lib/format';
import { AskPopover, Marked, Popover, ProgressLine, StatusText } from './bits';
import { copyMarkdown, deleteMeeting, moveMeeting } from './actions';
import { parseParticipants, initials } from './speakers';
import { clockParts, dayGroups, dayHeading, durationText } from './time';
import type { MappeVisning, MoteMeta } from './types';

export function FolderPicker({ folders, current, onPick, onClose }: {
  folders: MappeVisning[];
  current: string | null | undefined;
  onPick: (id: string | null) => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const own = folders.filter((f) => !f.team || f.kanDele);
  return (
    <Popover onClose={onClose} className="mt-menu">
      <div role="menu" aria-label={t('kvisl_moter.mapper.folder')}>
        {current ? (
          <button type="button" role="menuitem" onClick={() => onPick(null)}>{t('kvisl_moter.mapper.remove')}</button>
        ) : null}
        {own.length === 0 ? <p className="mt-muted">{t('kvisl_moter.mapper.none')}</p> : null}
        {own.map((f) => (
          <button key={f.id} type="button" role="menuitem" aria-checked={f.id === current} className={f.id === current ? 'mt-menu-on' : ''} onClick={() => onPick(f.id)}>
            {f.navn}
            {f.team ? <span className="mt-team-mark">{t('kvisl_moter.team.delt')}</span> : null}
          </button>
        ))}
      </div>
    </Popover>
  );
}

function Row({ meta, recording, folders, query, onOpen, onChanged, onDeleted }: {
  meta: MoteMeta;
  recording: boolean;
  folders: MappeVisning[];
  query: string | null;
  onOpen: (id: string) => void;
  onChanged: (meta: MoteMeta) => void;
  onDeleted: (id: string) => void;
}) {
  const { t } = useTranslation();
  const [menu, setMenu] = useState<null | 'menu' | 'folder' | 'ask'>(null);
  const people = parseParticipants(meta.deltakere);
  const folder = folders.find((f) => f.id === meta.mappe);
  const steg = recording ? 'tar_opp' : meta.status.steg;
  const { hh, mm } = clockParts(meta.startet);
  const stop = (e: MouseEvent) => e.stopPropagation();
  const menuOpen = (e: MouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    setMenu('menu');
  };
  return (
    <div
      className="mt-row"
      data-row-id={meta.id}
      data-testid="mote-row"
      data-steg={steg}
      onClick={() => onOpen(meta.id)}
      onContextMenu={menuOpen}
    >
      <span className="mt-row-time">{t('kvisl_moter.clock', { hh, mm })}</span>
      <span className="mt-row-main">
        {/* The whole row opens the meeting to a pointer; to the keyboard and a screen reader its
            title is the button, beside the row's own tools rather than around them. */}
        <button type="button" className="mt-row-title" onClick={(e) => { e.stopPropagation(); onOpen(meta.id); }}>
          <Marked text={meta.tittel || t('kvisl_kalender.noTitle')} query={query} />
        </button>
        <span className="mt-row-sub">
          <span>{durationText(meta.varighet_s, t)}</span>
          {recording ? null : <ProgressLine status={meta.status} />}
        </span>
      </span>
      <span className="mt-row-people" title={people.join(', ')}>
        {people.slice(0, 3).map((p, i) => (
          <span key={i} className="mt-disc" data-slot={(i % 5) + 1}>{initials({ label: p, words: [p] })}</span>
        ))}
        {people.length > 3 ? <span className="mt-disc mt-disc-more">+{people.length - 3}</span> : null}
      </span>
      <span className="mt-row-chipbox">
        {steg !== 'ferdig' ? (
          <span className="mt-chip" data-steg={steg} data-testid="mote-chip">
            <StatusText status={recording ? { steg: 'tar_opp' } : meta.status} />
          </span>
        ) : null}
      </span>
      <span className="mt-row-folder" data-testid="mote-folder">
        {folder ? (
          <>
            {folder.navn}
            {folder.team ? <span className="mt-team-mark">{t('kvisl_moter.team.delt')}</span> : null}
          </>
        ) : null}
      </span>
      <span className="mt-row-tools" onClick={stop}>
        <button type="button" className="mt-icon-button" aria-label={t('kvisl_moter.mapper.folder')} onClick={() => setMenu(menu === 'folder' ? null : 'folder')}><Folder size={16} /></button>
        <button type="button" className="mt-icon-button" aria-label={t('kvisl_moter.row.more')} onClick={() => setMenu(menu ? null : 'menu')}><Ellipsis size={16} /></button>
        {menu === 'menu' ? (
          <Popover onClose={() => setMenu(null)} className="mt-menu">
            <div role="menu">
              {meta.status.steg === 'ferdig' ? (
                <button type="button" role="menuitem" onClick={() => { setMenu(null); void copyMarkdown(meta.id); }}>{t('kvisl_moter.detail.copyMd')}</button>
              ) : null}
              <button type="button" role="menuitem" onClick={() => setMenu('folder')}>{t('kvisl_moter.detail.move')}</button>
              <button type="button" role="menuitem" className="mt-danger" onClick={() => setMenu('ask')}>{t('kvisl_moter.row.delete')}</button>
            </div>
          </Popover>
        ) : null}
        {menu === 'folder' ? (
          <FolderPicker folders={folders} current={meta.mappe} onClose={() => setMenu(null)} onPick={(id) => { setMenu(null); void moveMeeting(meta.id, id, onChanged); }} />
        ) : null}
        {menu === 'ask' ? (
          <MeetingDeleteAsk onCancel={() => setMenu(null)} onConfirm={() => { setMenu(null); void deleteMeeting(meta.id).then((ok) => ok && onDeleted(meta.id)); }} />
        ) : null}
      </span>
    </div>
  );
}

// The question before a meeting is deleted, from its row and from its view.
export function MeetingDeleteAsk({ onCancel, onConfirm }: { onCancel: () => void; onConfirm: () => void }) {
  const { t } = useTranslation();
  return (
    <AskPopover
      question={t('kvisl_moter.row.deleteAsk')}
      cancel={t('kvisl_moter.row.cancel')}
      confirm={t('kvisl_moter.row.delete')}
      onCancel={onCancel}
      onConfirm={onConfirm}
    />
  );
}

export function MeetingList({ meetings, recordingId, folders, query, now, onOpen, onChanged, onDeleted }: {
  meetings: MoteMeta[];
  recordingId: string | null;
  folders: MappeVisning[];
  query: string | null;
  now: Date;
  onOpen: (id: string) => void;
  onChanged: (meta: MoteMeta) => void;
  onDeleted: (id: string) => void;
}) {
  const { t, i18n } = useTranslation();
  const locale = localeFor(i18n.language);
  const live = meetings.find((m) => m.id === recordingId);
  const rest = meetings.filter((m) => m.id !== recordingId);
  const row = (m: MoteMeta) => (
    <Row key={m.id} meta={m} recording={m.id === recordingId} folders={folders} query={query} onOpen={onOpen} onChanged={onChanged} onDeleted={onDeleted} />
  );
  return (
    <div className="mt-list" data-testid="mote-list">
      {live ? <div className="mt-day">{row(live)}</div> : null}
      {dayGroups(rest).map((g) => (
        <div key={g.day} className="mt-day" data-day={g.day}>
          <h2 className="mt-day-title">{dayHeading(g.start, now, t, locale)}</h2>
          {g.items.map(row)}
        </div>
      ))}
    </div>
  );
}
