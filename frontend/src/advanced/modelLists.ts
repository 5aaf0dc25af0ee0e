// The models section's data: its entries and their rank, the four lists, the sections shown, and
// the switch state shared by every model row for the page load.
import { create } from 'zustand';
import type { CatalogModel } from '../catalog/catalog';
import type { Groups } from '../catalog/recommend';
import { isSearching, isUrlSource, tableEntry, type Filters, type Lookup, type TableEntry } from '../models/entries';
import type { ModelInfo } from '../stores/modelStore';

export const YOURS_SHOWN = 5;

// A model only reachable by an old download address is listed once it is on disk.
export function sectionEntries(models: ModelInfo[], catalogFor: (info: ModelInfo) => CatalogModel | undefined, lookup: Lookup): TableEntry[] {
  return models.filter((m) => !(isUrlSource(m) && m.is_downloaded !== true)).map((m) => tableEntry(m, catalogFor(m), lookup));
}

// The recommender's order first; then by the languages missing and the fit; no catalogue record last.
export function rankFor(groups: Groups): (entry: TableEntry) => number {
  const order = [...groups.picks, ...groups.others, ...groups.partial];
  const position = new Map(order.map((r, i) => [r.model.id, i]));
  const rows = new Map(order.map((r) => [r.model.id, r]));
  return (entry) => {
    if (!entry.model) return 10_000;
    const at = position.get(entry.model.id);
    if (at !== undefined) return at;
    const row = rows.get(entry.model.id);
    return 1000 + 100 * (row?.missing.length ?? 0) + (row?.error ?? 99);
  };
}

export interface Lists {
  yours: TableEntry[];
  fits: TableEntry[];
  partial: TableEntry[];
  untested: TableEntry[];
}

const KIND_ORDER = { curated: 0, catalog: 0, custom: 1, legacy: 2 } as const;

export function modelLists(entries: TableEntry[], current: string, rank: (e: TableEntry) => number, lacks: (e: TableEntry) => boolean): Lists {
  const byRank = (a: TableEntry, b: TableEntry) => rank(a) - rank(b);
  const downloaded = (e: TableEntry) => e.info.is_downloaded === true;
  const remote = entries.filter((e) => !downloaded(e));
  return {
    yours: entries
      .filter(downloaded)
      .sort((a, b) => Number(b.id === current) - Number(a.id === current) || KIND_ORDER[a.kind] - KIND_ORDER[b.kind] || byRank(a, b)),
    fits: remote.filter((e) => e.kind === 'curated' && !lacks(e)).sort(byRank),
    partial: remote.filter((e) => e.kind === 'curated' && lacks(e)).sort(byRank),
    untested: remote.filter((e) => e.kind !== 'curated').sort(byRank),
  };
}

export type ListKey = keyof Lists;

export interface ShownSection {
  key: ListKey;
  rows: TableEntry[];
  hidden: number; // rows of "yours" behind the show-more toggle
}

export interface Shown {
  sections: ShownSection[];
  untestedHidden: number;
}

// Without a search: "yours" (five unless expanded, shown even empty), "fits", "partial" and a
// count of the untested; with one: every matching row, the untested only for a typed query.
export function shownSections(lists: Lists, filters: Filters, expanded: boolean, match: (e: TableEntry) => boolean): Shown {
  if (!isSearching(filters)) {
    const yours = lists.yours;
    const rows = expanded ? yours : yours.slice(0, YOURS_SHOWN);
    return {
      sections: [
        { key: 'yours', rows, hidden: yours.length - rows.length },
        { key: 'fits', rows: lists.fits, hidden: 0 },
        { key: 'partial', rows: lists.partial, hidden: 0 },
      ].filter((s) => s.key === 'yours' || s.rows.length > 0) as ShownSection[],
      untestedHidden: lists.untested.length,
    };
  }
  const keys: ListKey[] = filters.query.trim() !== '' ? ['yours', 'fits', 'partial', 'untested'] : ['yours', 'fits', 'partial'];
  return {
    sections: keys.map((key) => ({ key, rows: lists[key].filter(match), hidden: 0 })).filter((s) => s.rows.length > 0),
    untestedHidden: 0,
  };
}

// Which model is being selected, and which one to select once its download completes.
export interface SwitchState {
  switching: string | null;
  target: string | null;
}

export const useModelSwitch = create<SwitchState>()(() => ({ switching: null, target: null }));

export interface SwitchOps {
  locked: () => boolean;
  isDownloaded: (id: string) => boolean;
  isBusy: (id: string) => boolean; // downloading or verifying
  download: (id: string) => Promise<boolean>;
  waitIdle: (id: string) => Promise<void>;
  reload: () => Promise<void>;
  select: (id: string) => Promise<boolean>;
}

const sw = () => useModelSwitch.getState();
const setSw = (s: Partial<SwitchState>) => useModelSwitch.setState(s);

// While a job runs nothing is switched; else only the row that set `switching` clears it.
export async function switchTo(id: string, ops: SwitchOps): Promise<void> {
  if (ops.locked()) {
    setSw({ target: null });
    return;
  }
  setSw({ switching: id, target: null });
  try {
    await ops.select(id);
  } finally {
    if (sw().switching === id) setSw({ switching: null });
  }
}

// A pressed model: switched to when on disk; else downloaded, and switched to afterwards only
// when it was chosen outside a job and is still the latest choice.
export async function activateModel(id: string, ops: SwitchOps): Promise<void> {
  if (ops.isDownloaded(id)) return switchTo(id, ops);
  if (!ops.locked()) setSw({ target: id });
  let ok: boolean;
  if (ops.isBusy(id)) {
    await ops.waitIdle(id);
    await ops.reload();
    ok = true;
  } else ok = await ops.download(id);
  if (ok && ops.isDownloaded(id) && sw().target === id) await switchTo(id, ops);
}

export function cancelTarget(id: string): void {
  if (sw().target === id) setSw({ target: null });
}

export type RowState = 'loading' | 'checking' | 'downloading' | 'remote' | 'active' | 'ready';

export function rowState(id: string, switching: string | null, verifying: boolean, downloading: boolean, downloaded: boolean, current: string): RowState {
  if (switching === id) return 'loading';
  if (verifying) return 'checking';
  if (downloading) return 'downloading';
  if (!downloaded) return 'remote';
  return id === current ? 'active' : 'ready';
}
