// The speech-model catalogue the back end embeds, read by the pages from the same document at
// build time and parsed once.
import rawCatalog from '../../../src/1_ground/catalog/catalog.json';

export interface Methodology {
  dictationSeconds: number;
  freeWaitSeconds: number;
  waitWeight: number;
  overallMaxWaitSeconds: number;
  maxLanguageErrorPercent: number;
  noteMinErrorPercent: number;
  experimentalMaxErrorPercent: number;
  fastCpuMaxWaitSeconds: number;
  accurateMaxWaitSeconds: number;
}

export interface CatalogModel {
  id: string;
  name: string;
  description: string;
  repository: string;
  languages: string[];
  capabilities: { streaming: boolean; translate: boolean; languageDetection: boolean };
  quant?: string;
  role: string;
  curated: boolean;
}

export interface CatalogResult {
  accuracy: Record<string, { error?: number }>;
  performance: { accelerated?: number; cpu?: number };
}

export interface Catalog {
  methodology: Methodology;
  languageDetector: string;
  models: CatalogModel[];
  results: Record<string, CatalogResult>;
  // The detector's languages, by normalised code.
  detectorCodes: Set<string>;
}

const DEFAULT_METHODOLOGY: Methodology = {
  dictationSeconds: 30,
  freeWaitSeconds: 3,
  waitWeight: 0.5,
  overallMaxWaitSeconds: 5,
  maxLanguageErrorPercent: 20,
  noteMinErrorPercent: 15,
  experimentalMaxErrorPercent: 30,
  fastCpuMaxWaitSeconds: 4,
  accurateMaxWaitSeconds: 10,
};

// A code trimmed, lower-cased, cut at the first "-", with the old and alternative codes mapped.
export function normaliseCode(code: string): string {
  const base = code.trim().toLowerCase().split('-')[0];
  switch (base) {
    case 'tl':
      return 'fil';
    case 'no':
      return 'nb';
    case 'iw':
      return 'he';
    case 'jw':
      return 'jv';
    default:
      return base;
  }
}

const asBool = (v: unknown) => v === true;
const asText = (v: unknown) => (typeof v === 'string' ? v : '');

function readModel(raw: Record<string, unknown>): CatalogModel {
  const caps = (raw.capabilities ?? {}) as Record<string, unknown>;
  return {
    id: asText(raw.id),
    name: asText(raw.name) || asText(raw.id),
    description: asText(raw.description),
    repository: asText(raw.repository),
    languages: Array.isArray(raw.languages) ? raw.languages.filter((l): l is string => typeof l === 'string') : [],
    capabilities: { streaming: asBool(caps.streaming), translate: asBool(caps.translate), languageDetection: asBool(caps.languageDetection) },
    quant: typeof raw.quant === 'string' ? raw.quant : undefined,
    role: asText(raw.role),
    curated: asBool(raw.curated),
  };
}

// Refuses a document whose models lack its language detector.
export function parseCatalog(raw: unknown): Catalog {
  const doc = (raw ?? {}) as Record<string, unknown>;
  const models = (Array.isArray(doc.models) ? doc.models : []).map((m) => readModel(m as Record<string, unknown>));
  const detectorId = asText(doc.languageDetector);
  const detector = models.find((m) => m.id === detectorId);
  if (!detector) throw new Error('Catalog has no language detector ' + detectorId);
  return {
    methodology: { ...DEFAULT_METHODOLOGY, ...((doc.methodology ?? {}) as Partial<Methodology>) },
    languageDetector: detectorId,
    models,
    results: (doc.results ?? {}) as Record<string, CatalogResult>,
    detectorCodes: new Set(detector.languages.map(normaliseCode)),
  };
}

export const catalog: Catalog = parseCatalog(rawCatalog as unknown);

// Curated speech models, in catalogue order.
export function curatedSpeechModels(c: Catalog = catalog): CatalogModel[] {
  return c.models.filter((m) => m.curated && m.role === 'asr');
}

export function supports(model: CatalogModel, language: string): boolean {
  const wanted = language.trim().toLowerCase();
  const code = normaliseCode(language);
  return model.languages.some((l) => l.toLowerCase() === wanted || normaliseCode(l) === code);
}

export function errorOf(c: Catalog, model: CatalogModel, language: string): number | undefined {
  const e = c.results[model.id]?.accuracy?.[normaliseCode(language)]?.error;
  return typeof e === 'number' && Number.isFinite(e) ? e : undefined;
}

export function geometricMean(values: number[]): number {
  return Math.exp(values.reduce((sum, v) => sum + Math.log(v), 0) / values.length);
}

// Normalised, duplicates dropped, order kept.
export function spokenCodes(languages: string[]): string[] {
  return [...new Set(languages.map(normaliseCode).filter((c) => c !== ''))];
}
