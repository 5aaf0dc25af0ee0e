// The rows of the model table, its filters, the download state of each model, and the rule for
// choosing a model on the picker.
import type { CatalogModel } from '../catalog/catalog';
import type { DownloadProgress, ModelInfo } from '../stores/modelStore';

export type EntryKind = 'custom' | 'legacy' | 'curated' | 'catalog';

export interface TableEntry {
  id: string;
  name: string;
  description: string;
  languages: string[];
  streaming: boolean;
  translate: boolean;
  sizeMb: number;
  quant: string | null;
  kind: EntryKind;
  model: CatalogModel | undefined;
  info: ModelInfo;
}

// The translation at a path of key parts, or nothing when the table has none or it is empty. A
// path rather than a dotted key, since catalogue ids hold dots ("parakeet-tdt-0.6b-v3").
export type Lookup = (path: readonly string[]) => string | undefined;

// The model-hub repository a model downloads from, "owner/name", or null for other sources.
export function hubRepository(info: Pick<ModelInfo, 'source'>): string | null {
  const { source } = info;
  return typeof source === 'object' && 'HuggingFace' in source ? source.HuggingFace.repo_id : null;
}

// A model only reachable by a plain download address (the older models).
export function isUrlSource(info: Pick<ModelInfo, 'source'>): boolean {
  return typeof info.source === 'object' && 'Url' in info.source;
}

const QUANT = /[._-](IQ\d+_\w+?|Q\d+(?:_\w+?)?|BF16|F16|F32)\.gguf$/i;

export function quantOf(filename: unknown, model: CatalogModel | undefined): string | null {
  const match = typeof filename === 'string' ? QUANT.exec(filename) : null;
  if (match) return match[1].toUpperCase();
  return model?.quant ?? null;
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');

// `catalogId`: in the picker's full view rows speak of catalogue ids.
export function tableEntry(info: ModelInfo, model: CatalogModel | undefined, lookup: Lookup, catalogId = false): TableEntry {
  const custom = info.is_custom === true;
  // Catalogue models' texts are kept under the catalogue id; the store id names the file.
  const textId = !custom && model ? model.id : info.id;
  const storeName = text(info.name);
  const translated = lookup(['onboarding', 'models', textId, 'name']);
  // A file other than the catalogue's default carries its quantisation after the name.
  const name = translated
    ? model && storeName.startsWith(model.name)
      ? translated + storeName.slice(model.name.length)
      : translated
    : storeName || info.id;
  const description = custom
    ? (lookup(['onboarding', 'customModelDescription']) ?? '')
    : lookup(['onboarding', 'models', textId, 'description']) || text(info.description);
  const size = Number(info.size_mb);
  return {
    id: catalogId && model ? model.id : info.id,
    name,
    description,
    languages: Array.isArray(info.supported_languages) ? (info.supported_languages as string[]) : (model?.languages ?? []),
    streaming: info.supports_streaming === true,
    translate: info.supports_translation === true,
    sizeMb: Number.isFinite(size) ? size : 0,
    quant: quantOf(info.filename, model),
    kind: custom ? 'custom' : isUrlSource(info) ? 'legacy' : model?.curated ? 'curated' : 'catalog',
    model: custom ? undefined : model,
    info,
  };
}

export interface Filters {
  query: string;
  preview: boolean;
  translate: boolean;
}

export const NO_FILTERS: Filters = { query: '', preview: false, translate: false };
export const TAGS = ['preview', 'translate'] as const;
export type Tag = (typeof TAGS)[number];

export function entryHasTag(entry: TableEntry, tag: Tag): boolean {
  return tag === 'preview' ? entry.streaming : entry.translate;
}

export function isSearching(filters: Filters): boolean {
  return filters.query.trim() !== '' || filters.preview || filters.translate;
}

// Every word of the query in the entry's text; an active tag filter needs its flag.
export function matches(
  entry: TableEntry,
  filters: Filters,
  tagLabel: (tag: Tag) => string,
  languageNames: (code: string) => string[],
): boolean {
  if (TAGS.some((tag) => filters[tag] && !entryHasTag(entry, tag))) return false;
  const words = filters.query.trim().toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return true;
  const haystack = [
    entry.name,
    entry.description,
    ...TAGS.filter((tag) => entryHasTag(entry, tag)).map(tagLabel),
    ...entry.languages.flatMap(languageNames),
  ]
    .join(' ')
    .toLowerCase();
  return words.every((w) => haystack.includes(w));
}

export type DownloadState =
  | { state: 'none' }
  | { state: 'ready' }
  | { state: 'checking' }
  | { state: 'failed' }
  | {
      state: 'downloading';
      progress: number;
      etaSeconds: number | null;
      downloaded: number;
      total: number;
      bytesPerSec: number | null;
    };

export interface StoreDownloads {
  downloadingModels: Set<string>;
  verifyingModels: Set<string>;
  downloadProgress: Record<string, DownloadProgress>;
}

const positive = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : null);

export function downloadStateOf(info: ModelInfo | undefined, store: StoreDownloads): DownloadState {
  if (!info) return { state: 'none' };
  if (store.verifyingModels.has(info.id)) return { state: 'checking' };
  const progress = store.downloadProgress[info.id];
  if (store.downloadingModels.has(info.id) || progress) {
    const downloaded = positive(progress?.downloaded) ?? 0;
    const total = positive(progress?.total) ?? 0;
    const bytesPerSec = positive(progress?.bytes_per_sec);
    return {
      state: 'downloading',
      progress: (positive(progress?.percentage) ?? 0) / 100,
      etaSeconds: total > downloaded && bytesPerSec ? (total - downloaded) / bytesPerSec : null,
      downloaded,
      total,
      bytesPerSec,
    };
  }
  if (info.is_downloaded) return { state: 'ready' };
  return { state: 'none' };
}

// The picker's own "failed": the download it started failed and nothing runs now.
export function withFailure(state: DownloadState, modelId: string, downloadId: string | null, downloadFailed: boolean): DownloadState {
  return state.state === 'none' && downloadFailed && modelId === downloadId ? { state: 'failed' } : state;
}

export interface ChooseOps {
  offered: CatalogModel[];
  infoFor: (model: CatalogModel) => ModelInfo | undefined;
  downloadState: (model: CatalogModel) => DownloadState;
  startDownload: (model: CatalogModel) => void;
  cancelDownload: (storeId: string) => void;
}

// Cancels another download the picker started and starts the chosen one when it needs it.
export function choose(ops: ChooseOps, chosen: string, current: string | null): boolean {
  const model = ops.offered.find((m) => m.id === chosen);
  const info = model && ops.infoFor(model);
  if (!model || !info) return false;
  if (current && current !== chosen) {
    const other = ops.offered.find((m) => m.id === current);
    const otherInfo = other && ops.infoFor(other);
    if (other && otherInfo && otherInfo.id !== info.id && ops.downloadState(other).state === 'downloading') ops.cancelDownload(otherInfo.id);
  }
  // A download of this model that no longer runs (failed, or stopped elsewhere) starts again.
  const state = ops.downloadState(model).state;
  if (state !== 'ready' && (chosen !== current || state === 'failed' || state === 'none')) ops.startDownload(model);
  return true;
}
