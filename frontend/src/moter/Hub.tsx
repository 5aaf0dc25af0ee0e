// The hub: header with the new-meeting button, the search and the gear menu; the tabs for all
// meetings and folders; the top card, the model offer, the list and the chat bar.
import { useEffect, useRef, useState, type KeyboardEvent, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { Search, Settings, Sparkles, X } from 'lucide-react';
import { pagePlatform } from '../lib/platform';
import { useKvislSettingsStore } from '../stores/kvislSettingsStore';
import { Marked, Popover } from './bits';
import { Folders } from './Folders';
import { MeetingList } from './MeetingList';
import { ModelOfferPanel, useModelOffer } from './ModelOfferPanel';
import { canWriteMinutes } from './modelOffer';
import { filterByIds, isTeamFolder, searchQuery } from './rules';
import { TopCard } from './TopCard';
import { durationText, timerText } from './time';
import type { Hub as HubState } from './useHub';
import type { MoteInfo, TeamReferat } from './types';
import { commands } from '../theme/bindings/commands.gen';
import { Switch } from '../lib/Switch';

export const SEARCH_DEBOUNCE_MS = 150;

function useSearch(raw: string): string[] | null {
  const [ids, setIds] = useState<string[] | null>(null);
  const query = searchQuery(raw);
  useEffect(() => {
    if (!query) {
      setIds(null);
      return;
    }
    let alive = true;
    const timer = setTimeout(() => {
      commands.kvislMoteSok(query).then(
        (found) => alive && setIds(Array.isArray(found) ? found : []),
        () => alive && setIds([]),
      );
    }, SEARCH_DEBOUNCE_MS);
    return () => {
      alive = false;
      clearTimeout(timer);
    };
  }, [query]);
  return query ? ids : null;
}

function Gear({ info, setInfo }: { info: MoteInfo; setInfo: (i: MoteInfo) => void }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const platform = pagePlatform();
  const toggle = async (field: 'behold_lyd' | 'andre_talere' | 'referat_claude') => {
    const value = !info[field];
    if (await useKvislSettingsStore.getState().patch({ mote: { [field]: value } })) setInfo({ ...info, [field]: value });
  };
  const item = (field: 'behold_lyd' | 'andre_talere' | 'referat_claude', key: string, help?: string) => (
    <label className="mt-switch-row">
      <Switch checked={info[field]} onChange={() => void toggle(field)} />
      <span>
        {t(key)}
        {help ? <small className="mt-muted">{t(help)}</small> : null}
      </span>
    </label>
  );
  return (
    <span className="mt-gear">
      <button type="button" className="mt-icon-button" aria-label={t('kvisl_moter.settings')} aria-expanded={open} onClick={() => setOpen(!open)}><Settings size={17} /></button>
      {open ? (
        <Popover onClose={() => setOpen(false)} className="mt-menu mt-gear-menu">
          {item('behold_lyd', 'kvisl_moter.gear.keepAudio')}
          {info.systemlyd && platform === 'macos' ? item('andre_talere', 'kvisl_moter.gear.speakers') : null}
          {info.claude_tillatt ? item('referat_claude', 'kvisl_moter.gear.claude', 'kvisl_moter.gear.claudeConsent') : null}
        </Popover>
      ) : null}
    </span>
  );
}

function TeamRows({ minutes, query, onOpen }: { minutes: TeamReferat[]; query: string | null; onOpen: (id: string) => void }) {
  const { t } = useTranslation();
  return (
    <div className="mt-day">
      {minutes.map((r) => (
        <div key={r.id} className="mt-row mt-row-team" data-row-id={r.id} role="button" tabIndex={0} onClick={() => onOpen(r.id)}
          onKeyDown={(e) => e.key === 'Enter' && onOpen(r.id)}>
          <span className="mt-row-time" />
          <span className="mt-row-main">
            <span className="mt-row-title"><Marked text={r.tittel} query={query} /></span>
            <span className="mt-row-sub">{t('kvisl_moter.team.av', { navn: r.forfatter })} · {durationText(r.varighet_min * 60, t)}</span>
          </span>
        </div>
      ))}
    </div>
  );
}

export function Hub({ hub, now, searchRef, onOpenTeam, onOpenChat }: {
  hub: HubState;
  now: Date;
  searchRef: RefObject<HTMLInputElement | null>;
  onOpenTeam: (id: string) => void;
  onOpenChat: () => void;
}) {
  const { t } = useTranslation();
  const [tab, setTab] = useState<'alle' | 'mapper'>('alle');
  const [folder, setFolder] = useState<string | null>(null);
  const [raw, setRaw] = useState('');
  const [searchOpen, setSearchOpen] = useState(false);
  const ids = useSearch(raw);
  useModelOffer(hub.info, hub.setInfo);
  const query = searchQuery(raw);
  const tabs = useRef<HTMLDivElement>(null);
  const meetings = hub.meetings ?? [];
  const recordingId = hub.status?.id ?? null;

  // The header's search field opens from the keys too ("/", Control/Command+F).
  useEffect(() => {
    const input = searchRef.current;
    if (!input) return;
    const onOpen = () => setSearchOpen(true);
    input.addEventListener('focus', onOpen);
    return () => input.removeEventListener('focus', onOpen);
  }, [searchRef]);

  const chooseFolder = (id: string | null) => {
    setFolder(id);
    if (id && isTeamFolder(id)) void hub.refreshTeam();
  };

  const inFolder = tab === 'mapper' && folder !== null;
  let shown = filterByIds(meetings, ids);
  if (inFolder) shown = shown.filter((m) => m.mappe === folder);
  const teamShown = inFolder && isTeamFolder(folder)
    ? (hub.team?.referater ?? [])
        .filter((r) => r.mappe === folder)
        .filter((r) => !query || [r.tittel, r.sammendrag, r.forfatter].some((x) => (x ?? '').toLocaleLowerCase('nb').includes(query.toLocaleLowerCase('nb'))))
        .sort((a, b) => b.startet - a.startet)
    : [];

  const tabKeys = (e: KeyboardEvent) => {
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
    e.preventDefault();
    const next = tab === 'alle' ? 'mapper' : 'alle';
    setTab(next);
    tabs.current?.querySelector<HTMLButtonElement>(`[data-tab="${next}"]`)?.focus();
  };

  const showCard = !query && !inFolder;
  const empty = hub.meetings !== null && meetings.length === 0;
  const noMinutes = hub.info && !canWriteMinutes(hub.info);

  let emptyText: string | null = null;
  if (hub.meetings !== null && shown.length === 0 && teamShown.length === 0) {
    emptyText = query ? 'kvisl_moter.search.none' : inFolder ? 'kvisl_moter.mapper.empty' : 'kvisl_moter.emptyTitle';
  }

  return (
    <div className="mt-hub">
      <header className="mt-head">
        <h1 className="m-page-title">{t('kvisl_moter.title')}</h1>
        <span className="mt-head-tools">
          <span className={'mt-search' + (searchOpen || raw ? ' mt-search-open' : '')}>
            <button type="button" className="mt-icon-button" aria-label={t('kvisl_moter.search.label')} onClick={() => { setSearchOpen(true); searchRef.current?.focus(); }}><Search size={17} /></button>
            <input
              ref={searchRef}
              type="search"
              data-testid="mote-search"
              placeholder={t('kvisl_moter.search.label')}
              aria-label={t('kvisl_moter.search.label')}
              value={raw}
              onChange={(e) => setRaw(e.target.value)}
              onBlur={() => !raw && setSearchOpen(false)}
              onKeyDown={(e) => {
                if (e.key === 'Escape' && raw) {
                  e.preventDefault();
                  setRaw('');
                }
              }}
            />
            {raw ? <button type="button" className="mt-icon-button" aria-label={t('kvisl_moter.search.clear')} onClick={() => setRaw('')}><X size={15} /></button> : null}
          </span>
          {hub.info ? <Gear info={hub.info} setInfo={hub.setInfo} /> : null}
          {hub.status ? (
            <button type="button" className="mt-button mt-button-live" onClick={() => hub.open(hub.status!.id)}>
              {t('kvisl_moter.toLive', { tid: timerText(hub.status.sekunder) })}
            </button>
          ) : (
            <button type="button" className="mt-button mt-button-accent" data-testid="new-meeting" disabled={hub.starting} onClick={() => void hub.newMeeting()}>
              {t('kvisl_moter.newMeeting')}
            </button>
          )}
        </span>
      </header>

      {/* The way back out of a folder stands beside the tabs, not among them. */}
      <div className="mt-tabs">
        <div className="mt-tablist" role="tablist" ref={tabs} onKeyDown={tabKeys}>
          {(['alle', 'mapper'] as const).map((id) => (
            <button key={id} type="button" role="tab" data-tab={id} aria-selected={tab === id} tabIndex={tab === id ? 0 : -1}
              className={tab === id ? 'mt-tab mt-tab-on' : 'mt-tab'} onClick={() => { setTab(id); setFolder(null); }}>
              {t('kvisl_moter.hub.' + id)}
            </button>
          ))}
        </div>
        {inFolder ? (
          <span className="mt-crumb">
            <button type="button" className="mt-link" onClick={() => setFolder(null)}>{t('kvisl_moter.mapper.back')}</button>
            <span> / {hub.folders.find((f) => f.id === folder)?.navn}</span>
          </span>
        ) : null}
      </div>

      {showCard ? (
        <TopCard status={hub.status} empty={empty} now={now} onOpenLive={() => hub.status && hub.open(hub.status.id)} onStop={() => void hub.stop()} onStart={() => void hub.newMeeting()} />
      ) : null}
      {showCard && noMinutes && hub.info ? <ModelOfferPanel info={hub.info} /> : null}

      {tab === 'mapper' && folder === null ? (
        <Folders folders={hub.folders} meetings={meetings} teamMinutes={hub.team?.referater ?? []} onChoose={chooseFolder} onChanged={() => void hub.reloadFolders()} />
      ) : hub.meetings === null ? null : (
        <>
          {emptyText ? <p className="mt-empty" data-testid="mote-empty">{t(emptyText)}</p> : null}
          <MeetingList
            meetings={shown}
            recordingId={recordingId}
            folders={hub.folders}
            query={query}
            now={now}
            onOpen={hub.open}
            onChanged={hub.replaceRow}
            onDeleted={(id) => {
              hub.removeRow(id);
              void hub.reloadList();
            }}
          />
          {teamShown.length ? <TeamRows minutes={teamShown} query={query} onOpen={onOpenTeam} /> : null}
        </>
      )}

      <button type="button" className="mt-chat-bar" data-testid="chat-bar" onClick={onOpenChat}>
        <Sparkles size={16} /> {t('kvisl_moter.chat.bar')}
      </button>
    </div>
  );
}
