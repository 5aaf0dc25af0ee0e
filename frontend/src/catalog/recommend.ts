// Which models to recommend for the spoken languages, how good and how quick each is on this
// computer, and the order the rest are offered in. Pure computation on the catalogue.
import {
  catalog as embedded,
  curatedSpeechModels,
  errorOf,
  geometricMean,
  normaliseCode,
  spokenCodes,
  supports,
  type Catalog,
  type CatalogModel,
} from './catalog';

export type Role = 'best' | 'fast' | 'accurate';
export type PageRole = 'pick' | 'faster' | 'accurate';
export type PerformanceKind = 'accelerated' | 'cpu';

export interface Recommendation {
  model: CatalogModel;
  roles: Role[];
}

export interface Pick {
  model: CatalogModel;
  role: PageRole;
}

export interface Candidate {
  model: CatalogModel;
  mean: number;
  worst: number;
  worstLanguage: string;
  wait: number;
  cpuWait: number | null;
  manual: boolean;
  score: number;
}

const collator = new Intl.Collator();

function factorWait(c: Catalog, factor: number | undefined): number | null {
  return typeof factor === 'number' && Number.isFinite(factor) && factor > 0 ? c.methodology.dictationSeconds / factor : null;
}

// A model that cannot tell the languages apart itself, where the detector cannot either, would
// need the language chosen by hand.
function isManual(c: Catalog, model: CatalogModel, spoken: string[]): boolean {
  if (spoken.length <= 1 || model.capabilities.languageDetection) return false;
  if (new Set(model.languages.map(normaliseCode)).size <= 1) return false;
  return spoken.some((s) => !c.detectorCodes.has(s));
}

export function candidates(models: CatalogModel[], languages: string[], c: Catalog = embedded): Candidate[] {
  const spoken = spokenCodes(languages);
  if (spoken.length === 0) return [];
  const out: Candidate[] = [];
  for (const model of models) {
    if (!spoken.every((s) => supports(model, s))) continue;
    const result = c.results[model.id];
    const wait = factorWait(c, result?.performance?.accelerated);
    if (!result || wait === null) continue;
    const errors = spoken.map((s) => errorOf(c, model, s));
    if (errors.some((e) => e === undefined)) continue;
    const values = errors as number[];
    const worst = Math.max(...values);
    const mean = geometricMean(values);
    const m = c.methodology;
    out.push({
      model,
      mean,
      worst,
      worstLanguage: spoken[values.indexOf(worst)],
      wait,
      cpuWait: factorWait(c, result.performance.cpu),
      manual: isManual(c, model, spoken),
      score: mean + m.waitWeight * Math.max(0, wait - m.freeWaitSeconds),
    });
  }
  return out;
}

// The first of the smallest, in list order.
function minimum<T>(items: T[], value: (item: T) => number): T | undefined {
  let best: T | undefined;
  let bestValue = Infinity;
  for (const item of items) {
    const v = value(item);
    if (best === undefined || v < bestValue) {
      best = item;
      bestValue = v;
    }
  }
  return best;
}

export function recommend(languages: string[], models: CatalogModel[] = curatedSpeechModels(), c: Catalog = embedded): Recommendation[] {
  const spoken = spokenCodes(languages);
  if (spoken.length === 0) return [];
  const all = candidates(models, spoken, c);
  const m = c.methodology;

  if (all.length === 0) {
    const supporting = models.filter((model) => spoken.every((s) => supports(model, s)));
    const automatic = supporting.filter((model) => !isManual(c, model, spoken));
    const from = automatic.length > 0 ? automatic : supporting;
    const first = [...from].sort((a, b) => collator.compare(a.name, b.name))[0];
    return first ? [{ model: first, roles: ['best', 'fast', 'accurate'] }] : [];
  }

  const usable = all.filter((x) => x.worst < m.maxLanguageErrorPercent);
  const usableAutomatic = usable.filter((x) => !x.manual);
  const pool = usableAutomatic.length > 0 ? usableAutomatic : usable.length > 0 ? usable : all;

  let best: Candidate;
  let fast: Candidate;
  let accurate: Candidate;
  if (usable.length > 0) {
    const quick = pool.filter((x) => x.wait <= m.overallMaxWaitSeconds);
    best = minimum(quick.length > 0 ? quick : pool, (x) => x.score)!;
    const cpuQuick = pool.filter((x) => x.cpuWait !== null && x.cpuWait <= m.fastCpuMaxWaitSeconds);
    const timed = pool.filter((x) => x.cpuWait !== null);
    fast =
      cpuQuick.length > 0
        ? minimum(cpuQuick, (x) => x.mean)!
        : timed.length > 0
          ? minimum(timed, (x) => x.cpuWait! + x.mean / 1000)!
          : best;
    const patient = pool.filter((x) => x.wait <= m.accurateMaxWaitSeconds);
    accurate = minimum(patient.length > 0 ? patient : pool, (x) => x.mean)!;
  } else {
    best = minimum(pool, (x) => x.worst + x.mean / 1000)!;
    fast = best;
    accurate = best;
  }

  const entries: Recommendation[] = [];
  const give = (candidate: Candidate, role: Role) => {
    const entry = entries.find((e) => e.model === candidate.model);
    if (entry) entry.roles.push(role);
    else entries.push({ model: candidate.model, roles: [role] });
  };
  give(best, 'best');
  give(fast, 'fast');
  give(accurate, 'accurate');
  return entries;
}

const PAGE_ROLE_ORDER: PageRole[] = ['pick', 'faster', 'accurate'];

// What the pages show of a recommendation: only offered models, one role each. A dropped model is
// not replaced by the next one.
export function picks(languages: string[], offered: CatalogModel[], c: Catalog = embedded): Pick[] {
  const ids = new Set(offered.map((m) => m.id));
  return recommend(languages, curatedSpeechModels(c), c)
    .filter((e) => ids.has(e.model.id))
    .map((e): Pick => ({
      model: e.model,
      role: e.roles.includes('best') ? 'pick' : e.roles.includes('fast') ? 'faster' : 'accurate',
    }))
    .sort((a, b) => PAGE_ROLE_ORDER.indexOf(a.role) - PAGE_ROLE_ORDER.indexOf(b.role));
}

export function waitFor(model: CatalogModel | undefined, kind: PerformanceKind, c: Catalog = embedded): number | null {
  if (!model) return null;
  const result = c.results[model.id];
  return result ? factorWait(c, result.performance?.[kind]) : null;
}

// Accelerated only when a graphics device is known (or not answered yet) and not turned off.
export function performanceKind(deviceCount: number | null, accelerator: unknown): PerformanceKind {
  if (accelerator === 'cpu') return 'cpu';
  return deviceCount === null || deviceCount > 0 ? 'accelerated' : 'cpu';
}

const SPEED_BOUNDS = [2, 3.5, 7.5, 20];

export function speedLevel(wait: number | null | undefined): number {
  if (wait === null || wait === undefined || !Number.isFinite(wait)) return 0;
  return SPEED_BOUNDS.filter((b) => wait < b).length;
}

export type GradeLetter = 'A' | 'B' | 'C' | 'D' | 'F' | 'none';

export interface Grade {
  letter: GradeLetter;
  label: string;
  unsupported?: boolean;
}

export const UNSUPPORTED: Grade = { letter: 'none', label: '—', unsupported: true };
export const UNRATED: Grade = { letter: 'none', label: '?' };

// The sign splits each band at the cube roots of 2 below its bound.
export function gradeOf(error: number): Grade {
  if (error >= 30) return { letter: 'F', label: 'F' };
  if (error >= 20) return { letter: 'D', label: 'D' };
  const [letter, bound] = error < 5 ? (['A', 5] as const) : error < 10 ? (['B', 10] as const) : (['C', 20] as const);
  const sign = error < bound / 2 ** (2 / 3) ? '+' : error < bound / 2 ** (1 / 3) ? '' : '\u2212';
  return { letter, label: letter + sign };
}

export function meanError(model: CatalogModel, spoken: string[], c: Catalog = embedded): number | null {
  if (spoken.length === 0) return null;
  const errors = spoken.map((s) => (supports(model, s) ? errorOf(c, model, s) : undefined));
  return errors.every((e) => e !== undefined) ? geometricMean(errors as number[]) : null;
}

export interface Grading {
  langs: string[];
  tier: PerformanceKind;
  roleOf: (model: CatalogModel | undefined) => PageRole | null;
  grade: (model: CatalogModel | undefined, language: string) => Grade;
  overall: (model: CatalogModel | undefined) => Grade;
  wait: (model: CatalogModel | undefined) => number | null;
  missing: (model: CatalogModel | undefined) => string[];
}

export function grading(languages: string[], kind: PerformanceKind, pickList: Pick[], c: Catalog = embedded): Grading {
  const langs = spokenCodes(languages);
  const missing = (model: CatalogModel | undefined) => (model ? langs.filter((l) => !supports(model, l)) : []);
  const grade = (model: CatalogModel | undefined, language: string): Grade => {
    if (!model) return UNRATED;
    if (!supports(model, language)) return UNSUPPORTED;
    const e = errorOf(c, model, language);
    return e === undefined ? UNRATED : gradeOf(e);
  };
  return {
    langs,
    tier: kind,
    roleOf: (model) => (model ? (pickList.find((p) => p.model.id === model.id)?.role ?? null) : null),
    grade,
    overall: (model) => {
      if (!model) return UNRATED;
      if (missing(model).length > 0) return UNSUPPORTED;
      const e = meanError(model, langs, c);
      return e === null ? UNRATED : gradeOf(e);
    },
    wait: (model) => waitFor(model, kind, c),
    missing,
  };
}

export interface GroupRow {
  model: CatalogModel;
  role: PageRole | null;
  missing: string[];
  error: number | null;
  wait: number | null;
}

export interface Groups {
  picks: GroupRow[];
  others: GroupRow[];
  partial: GroupRow[];
}

export function groups(languages: string[], kind: PerformanceKind, offered: CatalogModel[], pickList: Pick[], c: Catalog = embedded): Groups {
  const langs = spokenCodes(languages);
  const m = c.methodology;
  const rows: GroupRow[] = offered.map((model) => ({
    model,
    role: pickList.find((p) => p.model.id === model.id)?.role ?? null,
    missing: langs.filter((l) => !supports(model, l)),
    error: meanError(model, langs, c),
    wait: waitFor(model, kind, c),
  }));

  // Here an error of exactly the limit still counts as usable.
  const rankable = rows
    .filter((r) => r.missing.length === 0 && r.error !== null && r.wait !== null)
    .map((r) => ({
      row: r,
      worst: Math.max(...langs.map((l) => errorOf(c, r.model, l)!)),
      cost: r.error! + m.waitWeight * Math.max(0, r.wait! - m.freeWaitSeconds),
    }));
  const usable = rankable.filter((x) => x.worst <= m.maxLanguageErrorPercent);
  const ranked = (usable.length > 0 ? usable : rankable).slice().sort((a, b) => a.cost - b.cost);
  const rank = new Map(ranked.map((x, i) => [x.row.model.id, i]));
  const orderOf = (r: GroupRow) => rank.get(r.model.id) ?? 100 + (r.error ?? 99);

  return {
    picks: pickList.map((p) => rows.find((r) => r.model.id === p.model.id)).filter((r): r is GroupRow => r !== undefined),
    others: rows.filter((r) => r.role === null && r.missing.length === 0).sort((a, b) => orderOf(a) - orderOf(b)),
    partial: rows
      .filter((r) => r.role === null && r.missing.length > 0)
      .sort((a, b) => a.missing.length - b.missing.length || (a.error ?? 99) - (b.error ?? 99)),
  };
}

// No curated model reaches a usable error in the language.
export function isWeakLanguage(code: string, c: Catalog = embedded): boolean {
  const errors = curatedSpeechModels(c)
    .filter((model) => supports(model, code))
    .map((model) => errorOf(c, model, code))
    .filter((e): e is number => e !== undefined);
  return errors.length === 0 || Math.min(...errors) >= c.methodology.maxLanguageErrorPercent;
}

// Recomputed only when the spoken languages, the performance kind or the model list change.
export function memoLast<A extends unknown[], R>(compute: (...args: A) => R): (...args: A) => R {
  let last: { args: A; value: R } | null = null;
  const same = (a: unknown, b: unknown) => a === b || (Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((x, i) => x === b[i]));
  return (...args: A) => {
    if (last && last.args.length === args.length && last.args.every((a, i) => same(a, args[i]))) return last.value;
    last = { args, value: compute(...args) };
    return last.value;
  };
}
