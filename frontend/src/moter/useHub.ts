// The hub's state: the meetings, the recording, the folders, the team list and the meeting facts,
// kept in step with the back end's events, and the start and stop of a recording.
import { useCallback, useEffect, useRef, useState } from 'react';
import { listen } from '../theme/ipc';
import { notifyError } from '../lib/notify';
import { subscribeMeetingRequests } from '../main/meetingRequest';
import { asTeam, attempt, readInfo, readList, readOwnFolders, readStatus, readTeam, teamFolders } from './backend';
import { startErrorKey } from './rules';
import type { MappeVisning, MoteInfo, MoteMeta, OpptakStatus, TeamListe } from './types';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export const STATUS_POLL_MS = 250;

export interface Hub {
  info: MoteInfo | null;
  setInfo: (info: MoteInfo) => void;
  meetings: MoteMeta[] | null;
  status: OpptakStatus | null;
  ownFolders: MappeVisning[];
  folders: MappeVisning[];
  team: TeamListe | null;
  openId: string | null;
  open: (id: string | null) => void;
  starting: boolean;
  newMeeting: () => Promise<void>;
  stop: () => Promise<void>;
  reloadList: () => Promise<void>;
  reloadStatus: () => Promise<void>;
  reloadFolders: () => Promise<void>;
  refreshTeam: () => Promise<void>;
  replaceRow: (meta: MoteMeta) => void;
  removeRow: (id: string) => void;
}

function showStartError(code: string): void {
  const key = startErrorKey(code);
  if (key) notifyError(key);
}

export function useHub(): Hub {
  const [info, setInfo] = useState<MoteInfo | null>(null);
  const [meetings, setMeetings] = useState<MoteMeta[] | null>(null);
  const [status, setStatus] = useState<OpptakStatus | null>(null);
  const [ownFolders, setOwnFolders] = useState<MappeVisning[]>([]);
  const [team, setTeam] = useState<TeamListe | null>(null);
  const [openId, setOpenId] = useState<string | null>(null);
  const [starting, setStarting] = useState(false);
  const alive = useRef(true);
  const teamRefreshed = useRef(false);
  const startingRef = useRef(false);

  const reloadList = useCallback(async () => {
    const list = await readList();
    if (alive.current) setMeetings(list);
  }, []);
  const reloadStatus = useCallback(async () => {
    const s = await readStatus();
    if (alive.current) setStatus(s);
  }, []);
  const reloadFolders = useCallback(async () => {
    const f = await readOwnFolders();
    if (alive.current) setOwnFolders(f);
  }, []);
  const refreshTeam = useCallback(async () => {
    const t = await readTeam(true);
    if (!alive.current) return;
    teamRefreshed.current = true;
    if (t) setTeam(t);
  }, []);

  // The list as last rendered, so that an event can tell whether its meeting is listed.
  const listed = useRef<MoteMeta[] | null>(null);
  listed.current = meetings;
  const replaceRow = useCallback(
    (meta: MoteMeta) => {
      if (listed.current?.some((m) => m.id === meta.id)) {
        setMeetings((list) => list?.map((m) => (m.id === meta.id ? meta : m)) ?? list);
      } else {
        void reloadList();
      }
    },
    [reloadList],
  );
  const removeRow = useCallback((id: string) => setMeetings((list) => list?.filter((m) => m.id !== id) ?? list), []);

  const openRecording = useCallback(async () => {
    const s = await readStatus();
    if (!alive.current) return;
    setStatus(s);
    if (s) setOpenId(s.id);
  }, []);

  useEffect(() => {
    alive.current = true;
    void (async () => {
      const [, , , [list, s]] = await Promise.all([
        readInfo().then((i) => alive.current && i && setInfo(i)),
        readOwnFolders().then((f) => alive.current && setOwnFolders(f)),
        readTeam(false).then((t) => alive.current && !teamRefreshed.current && t && setTeam(t)),
        Promise.all([readList(), readStatus()]),
      ]);
      if (!alive.current) return;
      setMeetings(list);
      setStatus(s);
      if (s && list.some((m) => m.id === s.id)) setOpenId(s.id);
    })();
    void refreshTeam();
    const stops = [
      listen<MoteMeta>('kvisl-mote', ({ payload }) => {
        if (payload && typeof payload === 'object' && typeof payload.id === 'string') replaceRow(payload);
        else void reloadList();
        void reloadStatus();
      }),
      listen('kvisl-mapper', () => void reloadFolders()),
      listen('kvisl-konto-endret', () => void reloadList()),
      listen('kvisl-team', ({ payload }) => {
        const t = asTeam(payload);
        if (t) setTeam(t);
      }),
    ];
    const unsubscribe = subscribeMeetingRequests((request) => {
      if (request.feil) showStartError(request.feil);
      void openRecording();
    });
    return () => {
      alive.current = false;
      for (const s of stops) s();
      unsubscribe();
    };
  }, [openRecording, refreshTeam, reloadFolders, reloadList, reloadStatus, replaceRow]);

  // While a meeting records, its time and levels are read four times a second.
  const recording = status !== null;
  useEffect(() => {
    if (!recording) return;
    const timer = setInterval(() => void reloadStatus(), STATUS_POLL_MS);
    return () => clearInterval(timer);
  }, [recording, reloadStatus]);

  const newMeeting = useCallback(async () => {
    if (startingRef.current) return;
    startingRef.current = true;
    setStarting(true);
    const answer = await attempt(unwrap(commands.kvislMoteStart('', '')));
    startingRef.current = false;
    if (!alive.current) return;
    setStarting(false);
    if (answer.ok) setOpenId(answer.data.id);
    else showStartError(answer.code);
    await Promise.all([reloadStatus(), reloadList()]);
  }, [reloadList, reloadStatus]);

  const stop = useCallback(async () => {
    const answer = await attempt(unwrap(commands.kvislMoteStop()));
    if (!alive.current) return;
    if (answer.ok) {
      replaceRow(answer.data);
    } else if (answer.code === 'forkastet') {
      setOpenId(null);
    } else if (answer.code === 'lagring') {
      notifyError('kvisl_moter.errors.lagring');
    } else {
      notifyError('kvisl_moter.errors.stop');
    }
    await Promise.all([reloadStatus(), reloadList()]);
  }, [reloadList, reloadStatus, replaceRow]);

  return {
    info, setInfo, meetings, status, ownFolders, folders: [...ownFolders, ...teamFolders(team)], team,
    openId, open: setOpenId, starting, newMeeting, stop, reloadList, reloadStatus, reloadFolders, refreshTeam, replaceRow, removeRow,
  };
}
