// The folder list: each folder with its count and newest title; own folders can be created,
// renamed and deleted.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Ellipsis } from 'lucide-react';
import { notifyError } from '../lib/notify';
import { attempt } from './backend';
import { AskPopover, Popover } from './bits';
import type { MappeVisning, MoteMeta, TeamReferat } from './types';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export const FOLDER_NAME_CHARS = 40;

function NameForm({ initial, onSave, onCancel }: { initial: string; onSave: (name: string) => void; onCancel: () => void }) {
  const { t } = useTranslation();
  const [name, setName] = useState(initial);
  return (
    <form
      className="mt-folder-form"
      onSubmit={(e) => {
        e.preventDefault();
        if (name.trim()) onSave(name.trim());
      }}
    >
      <input
        autoFocus
        aria-label={t('kvisl_moter.mapper.name')}
        maxLength={FOLDER_NAME_CHARS}
        value={name}
        onChange={(e) => setName(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.preventDefault();
            onCancel();
          }
        }}
      />
      <button type="submit" className="mt-button mt-button-accent">{t('kvisl_moter.mapper.save')}</button>
      <button type="button" className="mt-button" onClick={onCancel}>{t('kvisl_moter.mapper.cancel')}</button>
    </form>
  );
}

export function Folders({ folders, meetings, teamMinutes, onChoose, onChanged }: {
  folders: MappeVisning[];
  meetings: MoteMeta[];
  teamMinutes: TeamReferat[];
  onChoose: (id: string) => void;
  onChanged: () => void;
}) {
  const { t } = useTranslation();
  const [creating, setCreating] = useState(false);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [menu, setMenu] = useState<string | null>(null);
  const [asking, setAsking] = useState<string | null>(null);

  const create = async (navn: string) => {
    const answer = await attempt(unwrap(commands.kvislMappeNy(navn)));
    const newId = answer.ok ? (typeof answer.data === 'string' ? answer.data : answer.data?.id) : undefined;
    const existing = newId !== undefined && folders.some((f) => f.id === newId);
    if (!answer.ok && answer.code === 'finnes') notifyError('kvisl_moter.mapper.taken');
    else if (existing) notifyError('kvisl_moter.mapper.taken');
    else if (!answer.ok) notifyError('kvisl_moter.errors.lagre');
    else setCreating(false);
    onChanged();
  };
  const rename = async (id: string, navn: string) => {
    const answer = await attempt(unwrap(commands.kvislMappeNavn(id, navn)));
    if (!answer.ok) notifyError(answer.code === 'finnes' ? 'kvisl_moter.mapper.taken' : 'kvisl_moter.errors.lagre');
    else setRenaming(null);
    onChanged();
  };
  const remove = async (id: string) => {
    const answer = await attempt(unwrap(commands.kvislMappeSlett(id)));
    if (!answer.ok) notifyError('kvisl_moter.errors.lagre');
    setAsking(null);
    onChanged();
  };

  return (
    <div className="mt-folders" data-testid="folders">
      {folders.map((f) => {
        const own = meetings.filter((m) => m.mappe === f.id);
        const theirs = teamMinutes.filter((r) => r.mappe === f.id);
        const newest = [...own.map((m) => ({ at: m.startet, tittel: m.tittel })), ...theirs.map((r) => ({ at: r.startet, tittel: r.tittel }))]
          .sort((a, b) => b.at - a.at)[0];
        if (renaming === f.id) {
          return <NameForm key={f.id} initial={f.navn} onSave={(n) => void rename(f.id, n)} onCancel={() => setRenaming(null)} />;
        }
        return (
          <div key={f.id} className="mt-folder" data-folder-id={f.id}>
            <button type="button" className="mt-folder-open" onClick={() => onChoose(f.id)}>
              <span className="mt-folder-name">
                {f.navn}
                {f.team ? <span className="mt-team-mark">{t('kvisl_moter.team.delt')}</span> : null}
              </span>
              <span className="mt-muted">
                {t('kvisl_moter.mapper.count', { count: own.length + theirs.length })}
                {newest ? ` · ${newest.tittel}` : ''}
              </span>
            </button>
            {f.team ? null : (
              <span className="mt-row-tools mt-folder-tools">
                <button type="button" className="mt-icon-button" aria-label={t('kvisl_moter.mapper.more')} onClick={() => setMenu(menu === f.id ? null : f.id)}><Ellipsis size={16} /></button>
                {menu === f.id ? (
                  <Popover onClose={() => setMenu(null)} className="mt-menu">
                    <div role="menu">
                      <button type="button" role="menuitem" onClick={() => { setMenu(null); setRenaming(f.id); }}>{t('kvisl_moter.mapper.rename')}</button>
                      <button type="button" role="menuitem" className="mt-danger" onClick={() => { setMenu(null); setAsking(f.id); }}>{t('kvisl_moter.mapper.delete')}</button>
                    </div>
                  </Popover>
                ) : null}
                {asking === f.id ? (
                  <AskPopover
                    question={t('kvisl_moter.mapper.deleteAsk')}
                    cancel={t('kvisl_moter.mapper.cancel')}
                    confirm={t('kvisl_moter.mapper.delete')}
                    onCancel={() => setAsking(null)}
                    onConfirm={() => void remove(f.id)}
                  />
                ) : null}
              </span>
            )}
          </div>
        );
      })}
      {creating ? (
        <NameForm initial="" onSave={(n) => void create(n)} onCancel={() => setCreating(false)} />
      ) : (
        <button type="button" className="mt-button mt-folder-new" onClick={() => setCreating(true)}>+ {t('kvisl_moter.mapper.new')}</button>
      )}
    </div>
  );
}
