// The meetings page's calls. Reads that fail answer neutral values, so a failed load leaves the
// lists empty; changes answer the back end's error code for the page to show.
import { tolerantInvoke } from '../theme/tolerant';
import type { MoteEndring } from '../theme/bindings/types.gen';
import type { MappeVisning, MoteDetalj, MoteInfo, MoteMeta, OpptakStatus, TeamListe } from './types';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export type Outcome<T> = { ok: true; data: T } | { ok: false; code: string };

export function errorCode(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure && typeof failure === 'object' && typeof (failure as { code?: unknown }).code === 'string') return (failure as { code: string }).code;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

export async function attempt<T>(call: Promise<T>): Promise<Outcome<T>> {
  try {
    return { ok: true, data: await call };
  } catch (failure) {
    return { ok: false, code: errorCode(failure) };
  }
}

export async function readList(): Promise<MoteMeta[]> {
  try {
    const list = await commands.kvislMoteList();
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}

export async function readStatus(): Promise<OpptakStatus | null> {
  try {
    return (await commands.kvislMoteStatus()) ?? null;
  } catch {
    return null;
  }
}

export async function readInfo(): Promise<MoteInfo | null> {
  try {
    return await commands.kvislMoteInfo();
  } catch {
    return null;
  }
}

export async function readDetail(id: string): Promise<MoteDetalj | null | 'feil'> {
  try {
    return (await commands.kvislMoteGet(id)) ?? null;
  } catch {
    return 'feil';
  }
}

export async function readOwnFolders(): Promise<MappeVisning[]> {
  const answer = await tolerantInvoke(commands.kvislMapperList());
  if (!answer.ok || !Array.isArray(answer.data)) return [];
  return (answer.data as unknown as Record<string, unknown>[])
    .filter((f) => typeof f?.id === 'string')
    .map((f) => ({ id: String(f.id), navn: String(f.navn ?? ''), opprettet: Number(f.opprettet ?? 0) }));
}

export function asTeam(value: unknown): TeamListe | null {
  if (!value || typeof value !== 'object') return null;
  const v = value as Partial<TeamListe>;
  return {
    mapper: Array.isArray(v.mapper) ? v.mapper : [],
    referater: Array.isArray(v.referater) ? v.referater : [],
    synk: v.synk === true,
    admin: v.admin === true,
  };
}

// Team folders with a role, as folders of the list; writers may file meetings in them.
export function teamFolders(team: TeamListe | null): MappeVisning[] {
  return (team?.mapper ?? [])
    .filter((m) => m.rolle)
    .map((m) => ({ id: m.id, navn: m.navn, opprettet: 0, team: true, kanDele: m.rolle === 'skriv' }));
}

export async function readTeam(refresh: boolean): Promise<TeamListe | null> {
  const answer = await tolerantInvoke(refresh ? commands.kvislTeamOppdater() : commands.kvislTeamList());
  return answer.ok ? asTeam(answer.data) : null;
}

// A change names only what changes; the rest is sent as null, which keeps it.
export type Endring = Partial<MoteEndring>;

export function updateMeeting(id: string, change: Endring): Promise<Outcome<MoteMeta>> {
  const endring: MoteEndring = { tittel: change.tittel ?? null, deltakere: change.deltakere ?? null, notater: change.notater ?? null, mappe: change.mappe ?? null };
  return attempt(unwrap(commands.kvislMoteUpdate(id, endring)));
}
