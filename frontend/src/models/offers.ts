// What the picker and the table offer for the spoken languages: the catalogue models the model
// store can download, the picks, the groups and the grading.
import { catalog as embedded, curatedSpeechModels, type Catalog, type CatalogModel } from '../catalog/catalog';
import { grading, groups, memoLast, picks, type Grading, type Groups, type PerformanceKind, type Pick } from '../catalog/recommend';
import type { ModelInfo } from '../stores/modelStore';
import { hubRepository } from './entries';

export interface Offers {
  languages: string[];
  offered: CatalogModel[];
  picks: Pick[];
  groups: Groups;
  grading: Grading;
  infoFor: (model: CatalogModel) => ModelInfo | undefined;
  catalogFor: (storeId: string) => CatalogModel | undefined;
}

// Curated speech models linked to a store entry by the hub repository (the first entry per
// repository; custom models never link).
export function offeredModels(storeModels: ModelInfo[], c: Catalog = embedded): { offered: CatalogModel[]; byRepo: Map<string, ModelInfo> } {
  const byRepo = new Map<string, ModelInfo>();
  for (const info of storeModels) {
    const repo = info.is_custom === true ? null : hubRepository(info);
    if (repo && !byRepo.has(repo)) byRepo.set(repo, info);
  }
  return { offered: curatedSpeechModels(c).filter((m) => byRepo.has(m.repository)), byRepo };
}

export function modelOffers(languages: string[], kind: PerformanceKind, storeModels: ModelInfo[], c: Catalog = embedded): Offers {
  const spoken = languages.length > 0 ? languages : ['en'];
  const { offered, byRepo } = offeredModels(storeModels, c);
  const pickList = picks(spoken, offered, c);
  const byStoreId = new Map<string, CatalogModel>();
  for (const m of offered) byStoreId.set(byRepo.get(m.repository)!.id, m);
  return {
    languages: spoken,
    offered,
    picks: pickList,
    groups: groups(spoken, kind, offered, pickList, c),
    grading: grading(spoken, kind, pickList, c),
    infoFor: (model) => byRepo.get(model.repository),
    catalogFor: (storeId) => byStoreId.get(storeId),
  };
}

const byRepository = new WeakMap<Catalog, Map<string, CatalogModel>>();

// The catalogue model of a store entry by its hub repository, curated or not, for every file of
// the repository; custom models have none.
export function catalogModelOf(info: ModelInfo, c: Catalog = embedded): CatalogModel | undefined {
  const repo = info.is_custom === true ? null : hubRepository(info);
  if (!repo) return undefined;
  let map = byRepository.get(c);
  if (!map) byRepository.set(c, (map = new Map(c.models.map((m) => [m.repository, m]))));
  return map.get(repo);
}

// Recomputed only when the languages, the performance kind or the store's list change.
export const memoOffers = memoLast((languages: string[], kind: PerformanceKind, storeModels: ModelInfo[]) => modelOffers(languages, kind, storeModels));
