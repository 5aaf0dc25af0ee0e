import { beforeEach, describe, expect, it, vi } from 'vitest';
import { catalog, type CatalogModel } from '../../catalog/catalog';
import type { ModelInfo } from '../../stores/modelStore';
import { choose, downloadStateOf, isSearching, matches, quantOf, tableEntry, withFailure, type DownloadState, type Filters, type TableEntry } from '../entries';
import { downloadPercent, downloadSizes, sizeText, timeLeftText } from '../format';
import { modelOffers } from '../offers';
import { clearOnboardingProgress, loadRecord, useOnboardingStore } from '../onboardingStore';
import { extraId, hintFor, primaryButton, selectedId } from '../picker';

const t = (key: string) => `<${key}>`;
// Every field of a store entry, so a test names only what it is about.
const blankInfo: ModelInfo = {
  id: '',
  name: '',
  description: '',
  filename: '',
  source: 'Local',
  size_mb: 0,
  is_downloaded: false,
  is_downloading: false,
  partial_size: 0,
  accuracy_score: 0,
  speed_score: 0,
  supports_translation: false,
  is_recommended: false,
  supported_languages: [],
  supports_language_selection: false,
  is_custom: false,
  supports_streaming: false,
  supports_language_detection: false,
};
const hub = (id: string, repo: string, extra: Partial<ModelInfo> = {}): ModelInfo => ({
  ...blankInfo,
  id,
  name: id,
  description: 'desc ' + id,
  filename: id + '-Q8_0.gguf',
  source: { HuggingFace: { repo_id: repo, revision: 'main' } },
  size_mb: 500,
  is_downloaded: false,
  ...extra,
});

// The store lists the embedded catalogue's English picks under store ids of their own.
const store = [
  hub('s-cohere', 'vimse-models/cohere-transcribe-03-2026-gguf'),
  hub('s-cohere-copy', 'vimse-models/cohere-transcribe-03-2026-gguf'),
  hub('s-parakeet', 'vimse-models/parakeet-unified-en-0.6b-gguf'),
  hub('s-canary', 'vimse-models/canary-qwen-2.5b-gguf'),
  hub('s-small', 'vimse-models/whisper-small-gguf', { is_downloaded: true }),
  hub('s-custom', 'vimse-models/whisper-medium-gguf', { is_custom: true }),
];

describe('model offers', () => {
  it('link curated catalogue models to the first non-custom store entry of their repository', () => {
    const offers = modelOffers([], 'accelerated', store);
    expect(offers.languages).toEqual(['en']);
    expect(offers.offered.map((m) => m.id)).toEqual(['cohere-transcribe-03-2026', 'whisper-small', 'canary-qwen-2.5b', 'parakeet-unified-en-0.6b'].sort((a, b) =>
      catalog.models.findIndex((m) => m.id === a) - catalog.models.findIndex((m) => m.id === b),
    ));
    expect(offers.infoFor(offers.offered.find((m) => m.id === 'cohere-transcribe-03-2026')!)?.id).toBe('s-cohere');
    expect(offers.catalogFor('s-small')?.id).toBe('whisper-small');
    expect(offers.catalogFor('s-custom')).toBeUndefined();
    expect(offers.picks.map((p) => p.role)).toEqual(['pick', 'faster', 'accurate']);
  });
});

describe('table entries', () => {
  const model = catalog.models.find((m) => m.id === 'whisper-small')!;
  it.each([
    ['m-q5_0.gguf', 'Q5_0'],
    ['m.Q4_K_M.gguf', 'Q4_K_M'],
    ['m_iq4_xs.gguf', 'IQ4_XS'],
    ['m-bf16.gguf', 'BF16'],
    ['m-F32.GGUF', 'F32'],
    ['mq8.gguf', model.quant],
    ['m-Q8_0.bin', model.quant],
  ])('read the quantisation of %s as %s', (file, quant) => expect(quantOf(file, model)).toBe(quant));

  // Paths are joined with "/" here; ids with dots must reach the lookup whole.
  const texts: Record<string, string> = {
    'onboarding/models/whisper-small/name': 'Liten',
    'onboarding/models/parakeet-tdt-0.6b-v3/description': 'Rask for 25 språk',
    'onboarding/models/s-local/description': 'Lokal',
    'onboarding/customModelDescription': 'Egen modell',
  };
  const lookup = (path: readonly string[]) => texts[path.join('/')];

  it('take translated names and tell the kinds apart', () => {
    const e = tableEntry(store[4], model, lookup);
    expect([e.name, e.description, e.kind, e.id]).toEqual(['Liten', 'desc s-small', 'curated', 's-small']);
    expect(tableEntry(store[4], model, lookup, true).id).toBe('whisper-small');
    const custom = tableEntry(store[5], model, lookup);
    expect([custom.kind, custom.description, custom.model]).toEqual(['custom', 'Egen modell', undefined]);
    expect(tableEntry({ ...store[0], source: { Url: { url: 'x', sha256: null } } }, undefined, lookup).kind).toBe('legacy');
    expect(tableEntry(store[0], { ...model, curated: false }, lookup).kind).toBe('catalog');
  });

  it('take texts by the catalogue id, keep the quantisation after a translated name, and by the store id without a catalogue model', () => {
    const parakeet = catalog.models.find((m) => m.id === 'parakeet-tdt-0.6b-v3')!;
    expect(tableEntry(hub('s-p', parakeet.repository), parakeet, lookup).description).toBe('Rask for 25 språk');
    expect(tableEntry({ ...store[4], name: `${model.name} (Q4_K)` }, model, lookup).name).toBe('Liten (Q4_K)');
    expect(tableEntry({ ...store[4], id: 's-local', name: 'Min' }, undefined, lookup)).toMatchObject({ name: 'Min', description: 'Lokal' });
  });
});

describe('the table match', () => {
  const entry = (name: string, description: string, extra: Partial<TableEntry> = {}): TableEntry => ({
    id: name,
    name,
    description,
    languages: ['nb', 'de'],
    streaming: false,
    translate: false,
    sizeMb: 1,
    quant: null,
    kind: 'curated',
    model: undefined,
    info: { ...blankInfo, id: name },
    ...extra,
  });
  const names = (code: string) => ({ nb: ['norsk bokmål', 'Norwegian Bokmål'], de: ['tysk', 'German'] })[code] ?? [code];
  const label = (tag: string) => (tag === 'preview' ? 'Forhåndsvisning' : 'Oversetter');
  const f = (patch: Partial<Filters>): Filters => ({ query: '', preview: false, translate: false, ...patch });
  const rows = [entry('Rask', 'liten og kjapp', { streaming: true }), entry('Stor', 'nøyaktig', { translate: true })];
  const hits = (filters: Filters) => rows.filter((r) => matches(r, filters, label, names)).map((r) => r.name);

  it.each([
    ['', {}, ['Rask', 'Stor']],
    ['two words that both must match', { query: '  liten  GERMAN ' }, ['Rask']],
    ['a word only one has', { query: 'kjapp nøyaktig' }, []],
    ['a tag label', { query: 'oversetter' }, ['Stor']],
    ['a language name in the interface language', { query: 'tysk' }, ['Rask', 'Stor']],
    ['the preview filter', { preview: true }, ['Rask']],
    ['both filters', { preview: true, translate: true }, []],
  ])('with %s', (_, patch, expected) => expect(hits(f(patch))).toEqual(expected));

  it('searches with a query or a tag filter', () => {
    expect([isSearching(f({})), isSearching(f({ query: '  ' })), isSearching(f({ translate: true })), isSearching(f({ query: 'x' }))]).toEqual([
      false,
      false,
      true,
      true,
    ]);
  });
});

describe('download states', () => {
  const none = { downloadingModels: new Set<string>(), verifyingModels: new Set<string>(), downloadProgress: {} };
  it('come from the model store, with the picker adding failed', () => {
    expect(downloadStateOf(undefined, none)).toEqual({ state: 'none' });
    expect(downloadStateOf(store[4], none)).toEqual({ state: 'ready' });
    expect(downloadStateOf(store[0], { ...none, verifyingModels: new Set(['s-cohere']) })).toEqual({ state: 'checking' });
    expect(
      downloadStateOf(store[0], {
        ...none,
        downloadProgress: { 's-cohere': { model_id: 's-cohere', downloaded: 100, total: 300, percentage: 25, bytes_per_sec: 50 } },
      }),
    ).toEqual({ state: 'downloading', progress: 0.25, etaSeconds: 4, downloaded: 100, total: 300, bytesPerSec: 50 });
    expect(downloadStateOf(store[0], { ...none, downloadingModels: new Set(['s-cohere']) })).toMatchObject({ progress: 0, etaSeconds: null, bytesPerSec: null });
    expect(withFailure({ state: 'none' }, 'a', 'a', true)).toEqual({ state: 'failed' });
    expect(withFailure({ state: 'none' }, 'a', 'b', true)).toEqual({ state: 'none' });
  });
});

describe('choosing a model', () => {
  const offers = modelOffers(['en'], 'accelerated', store);
  const [best, faster] = offers.picks.map((p) => p.model);
  function ops(states: Record<string, DownloadState['state']>) {
    const started: string[] = [];
    const cancelled: string[] = [];
    return {
      started,
      cancelled,
      offered: offers.offered,
      infoFor: offers.infoFor,
      downloadState: (m: CatalogModel) => ({ state: states[m.id] ?? 'none' }) as DownloadState,
      startDownload: (m: CatalogModel) => started.push(m.id),
      cancelDownload: (id: string) => cancelled.push(id),
    };
  }

  it('cancels the other download and starts the chosen one', () => {
    const o = ops({ [best.id]: 'downloading' });
    expect(choose(o, faster.id, best.id)).toBe(true);
    expect([o.cancelled, o.started]).toEqual([['s-cohere'], [faster.id]]);
  });

  it('starts nothing for the model already downloading, restarts a failed one, refuses an unknown one', () => {
    const running = ops({ [best.id]: 'downloading' });
    choose(running, best.id, best.id);
    expect([running.cancelled, running.started]).toEqual([[], []]);
    const failed = ops({ [best.id]: 'failed' });
    choose(failed, best.id, best.id);
    expect(failed.started).toEqual([best.id]);
    const ready = ops({ [faster.id]: 'ready' });
    choose(ready, faster.id, null);
    expect(ready.started).toEqual([]);
    expect(choose(ops({}), 'whisper-large-v3', null)).toBe(false);
  });

  const facts = (selected: string, selectedState: DownloadState['state'], downloadId: string | null, otherState: DownloadState['state'] | null = null) => ({
    selected,
    selectedState: { state: selectedState } as DownloadState,
    downloadId,
    otherState: otherState ? ({ state: otherState } as DownloadState) : null,
  });

  it.each([
    ['a ready model', facts('a', 'ready', null), 'onboarding.shell.continue', null],
    ['the downloading model', facts('a', 'downloading', 'a'), 'onboarding.shell.continue', null],
    ['a failed download', facts('a', 'failed', 'a'), 'onboarding.model.download', 'hint'],
    ['another model while one downloads', facts('b', 'none', 'a', 'downloading'), 'onboarding.model.downloadInstead', 'pauses'],
    ['another model after the download stopped', facts('b', 'none', 'a', 'none'), 'onboarding.model.download', 'hint'],
  ])('gives %s its button and hint', (_, f, key, hint) => {
    expect(primaryButton(f).key).toBe(key);
    expect(hintFor(f)?.kind ?? null).toBe(hint);
  });

  it('keeps a model from the full table as the extra card', () => {
    expect(selectedId(null, null, offers.picks)).toBe(best.id);
    expect(selectedId(null, 'x', offers.picks)).toBe('x');
    expect(selectedId('x', null, [])).toBeNull();
    expect(extraId('whisper-small', offers.picks, null)).toBe('whisper-small');
    expect(extraId(best.id, offers.picks, 'whisper-small')).toBe('whisper-small');
    expect(extraId(best.id, offers.picks, faster.id)).toBeNull();
  });
});

describe('formats', () => {
  it.each([
    [1536, 'en', '1.5 GB'],
    [10240, 'en', '10 GB'],
    [99.5, 'en', '99.5 MB'],
    [100.4, 'en', '100 MB'],
    [0, 'en', '<kvisl_common.unknownSize>'],
    [Number.NaN, 'en', '<kvisl_common.unknownSize>'],
    [1536, 'nb', '1,5 GB'],
  ])('shows %f MB in %s as %s', (mb, lang, text) => expect(sizeText(mb, lang, t)).toBe(text));

  it('rounds percentages down below 100 and minutes up', () => {
    expect([downloadPercent(0.996), downloadPercent(1), downloadPercent(0.5)]).toEqual([99, 99, 50]);
    expect(timeLeftText(61, 'en')).toBe('2 min');
    expect(timeLeftText(59.2, 'en')).toBe('60 sec');
    expect(timeLeftText(null, 'en')).toBeNull();
    expect(downloadSizes(0, null, 20, 'en', t)).toEqual({ done: '0.0 MB', total: '20.0 MB' });
    expect(downloadSizes(1_048_576 * 150, 1_048_576 * 1536, 20, 'en', t)).toEqual({ done: '150 MB', total: '1.5 GB' });
  });
});

describe('the picker state', () => {
  beforeEach(() => {
    localStorage.clear();
    useOnboardingStore.getState().reset(false);
  });

  it.each([
    ['unreadable JSON', '{oops', {}],
    ['a step outside the list', JSON.stringify({ step: 'elsewhere', modelId: 'm' }), { step: 'welcome', modelId: 'm' }],
    ['wrongly typed fields', JSON.stringify({ languages: 'en', lessons: { hold: true }, atLogin: 'yes', script: 'zh-XX' }), { atLogin: true, script: 'zh-Hans' }],
  ])('loads defaults for %s', (_, stored, expected) => {
    localStorage.setItem('vimse.onboarding', stored);
    const record = loadRecord();
    expect(record).toMatchObject({ step: 'welcome', modelId: null, lessons: { hold: false, tap: false }, ...expected });
    expect(Array.isArray(record.languages)).toBe(true);
  });

  it('writes changes back, but never the preview nor the failure flag', () => {
    const s = useOnboardingStore.getState();
    s.set({ modelId: 'a', downloadFailed: true });
    s.setLessons({ tap: true });
    const stored = JSON.parse(localStorage.getItem('vimse.onboarding')!);
    expect(stored).toMatchObject({ modelId: 'a', lessons: { hold: false, tap: true } });
    expect(stored).not.toHaveProperty('downloadFailed');
    expect(stored).not.toHaveProperty('preview');

    useOnboardingStore.getState().reset(true);
    expect(useOnboardingStore.getState()).toMatchObject({ preview: true, modelId: null, downloadFailed: false });
    useOnboardingStore.getState().set({ modelId: 'preview-only' });
    expect(JSON.parse(localStorage.getItem('vimse.onboarding')!).modelId).toBe('a');

    useOnboardingStore.getState().reset(false);
    expect(useOnboardingStore.getState()).toMatchObject({ preview: false, modelId: 'a' });
    clearOnboardingProgress();
    expect(localStorage.getItem('vimse.onboarding')).toBeNull();
    expect(useOnboardingStore.getState().modelId).toBeNull();
  });

  it('ignores storage that cannot be written', () => {
    const spy = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full');
    });
    expect(() => useOnboardingStore.getState().set({ modelId: 'b' })).not.toThrow();
    expect(useOnboardingStore.getState().modelId).toBe('b');
    spy.mockRestore();
  });
});
