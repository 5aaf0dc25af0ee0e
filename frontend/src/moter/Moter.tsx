// The meetings page: the hub, or one meeting, a colleague's minutes, and the chat over them all.
import { useCallback, useEffect, useRef, useState } from 'react';
import { pagePlatform } from '../lib/platform';
import { ChatPanel } from './Chat';
import { watchAccountForChat } from './chatStore';
import { Hub } from './Hub';
import { MeetingView } from './MeetingView';
import { TeamView } from './TeamView';
import { useHub } from './useHub';
import './moter.css';

function inTextField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el) return false;
  return el.isContentEditable || el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT';
}

function somethingOpen(): boolean {
  return document.querySelector('[data-popover], [role="dialog"], [data-speaker-form]') !== null;
}

function useNow(): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = setInterval(() => setNow(new Date()), 60_000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

export default function Moter() {
  const hub = useHub();
  const now = useNow();
  const [teamId, setTeamId] = useState<string | null>(null);
  const [chat, setChat] = useState(false);
  const searchRef = useRef<HTMLInputElement>(null);
  const lastOpened = useRef<string | null>(null);
  const viewOpen = hub.openId !== null || teamId !== null;

  useEffect(() => watchAccountForChat(), []);

  const open = hub.open;
  const close = useCallback(() => {
    open(null);
    setTeamId(null);
  }, [open]);

  useEffect(() => {
    const id = hub.openId ?? teamId;
    if (id) {
      lastOpened.current = id;
      return;
    }
    const back = lastOpened.current;
    if (!back) return;
    requestAnimationFrame(() => document.querySelector<HTMLElement>(`[data-row-id="${CSS.escape(back)}"] button.mt-row-title`)?.focus());
  }, [hub.openId, teamId]);

  // The hub changes with every status poll; the key listener reads it through a ref.
  const hubRef = useRef(hub);
  hubRef.current = hub;
  useEffect(() => {
    const mac = pagePlatform() === 'macos';
    const onKey = (e: KeyboardEvent) => {
      const command = mac ? e.metaKey : e.ctrlKey;
      const h = hubRef.current;
      if (command && !e.shiftKey && !e.altKey && e.key.toLowerCase() === 'n') {
        e.preventDefault();
        if (h.status) open(h.status.id);
        else if (!h.starting) void h.newMeeting();
        return;
      }
      if (e.key === 'Escape') {
        if (e.defaultPrevented || !viewOpen || chat || inTextField(e.target) || somethingOpen()) return;
        e.preventDefault();
        close();
        return;
      }
      if (viewOpen || chat) return;
      if ((command && e.key.toLowerCase() === 'f') || (e.key === '/' && !inTextField(e.target) && !command)) {
        e.preventDefault();
        searchRef.current?.focus();
      }
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [chat, close, open, viewOpen]);

  const teamMinutes = teamId ? hub.team?.referater.find((r) => r.id === teamId) ?? null : null;

  return (
    <section className="m-page mt-page" data-page="moter" data-view={viewOpen ? 'mote' : 'list'}>
      <div className="mt-list-view" inert={viewOpen} aria-hidden={viewOpen ? true : undefined}>
        <Hub hub={hub} now={now} searchRef={searchRef} onOpenTeam={setTeamId} onOpenChat={() => setChat(true)} />
      </div>
      {hub.openId ? <MeetingView key={hub.openId} id={hub.openId} hub={hub} now={now} onClose={close} /> : null}
      {!hub.openId && teamId ? <TeamView minutes={teamMinutes} onClose={close} /> : null}
      {chat ? <ChatPanel now={now} onClose={() => setChat(false)} onOpenMeeting={(id) => { setTeamId(null); open(id); }} /> : null}
    </section>
  );
}
