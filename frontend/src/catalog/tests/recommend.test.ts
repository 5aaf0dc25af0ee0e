// @vitest-environment node

import { describe, expect, it } from 'vitest';
import { catalog, curatedSpeechModels, normaliseCode, parseCatalog, supports, type CatalogModel } from '../catalog';
import { gradeOf, grading, groups, isWeakLanguage, memoLast, performanceKind, picks, recommend, speedLevel, waitFor } from '../recommend';

// A small catalogue: each model as [id, languages, {lang: error}, accelerated, cpu, extra].
type MadeModel = [string, string[], Record<string, number>, number, number, Partial<CatalogModel>?];
function made(models: MadeModel[], detector: string[] = ['en', 'nb', 'de']) {
  return parseCatalog({
    languageDetector: 'det',
    models: [
      { id: 'det', name: 'Detector', role: 'langid', languages: detector, curated: false },
      ...models.map(([id, languages, , , , extra]) => ({
        id,
        name: id,
        repository: 'hub/' + id,
        languages,
        role: 'asr',
        curated: true,
        capabilities: { streaming: false, translate: false, languageDetection: false },
        ...extra,
      })),
    ],
    results: Object.fromEntries(
      models
        .filter(([, , errors]) => Object.keys(errors).length > 0)
        .map(([id, , errors, accelerated, cpu]) => [
          id,
          { accuracy: Object.fromEntries(Object.entries(errors).map(([l, e]) => [l, { error: e }])), performance: { accelerated, cpu } },
        ]),
    ),
  });
}

const ids = (list: { model: CatalogModel }[]) => list.map((e) => e.model.id);

describe('the catalogue document', () => {
  it('is the embedded one, and a document without its detector model is refused', () => {
    expect(catalog.languageDetector).toBe('lang-id-voxlingua107-ecapa');
    expect(catalog.detectorCodes.has('nb')).toBe(true);
    expect(() => parseCatalog({ languageDetector: 'gone', models: [{ id: 'x', role: 'asr' }] })).toThrow('Catalog has no language detector gone');
  });

  it.each([
    ['tl', 'fil'],
    ['TL-ph', 'fil'],
    [' fil ', 'fil'],
    ['no', 'nb'],
    ['iw', 'he'],
    ['jw', 'jv'],
    ['en-US', 'en'],
  ])('normalises %s to %s', (code, norm) => expect(normaliseCode(code)).toBe(norm));

  it('treats tl, TL-ph and fil as one language, and no as nb', () => {
    const c = made([['m', ['fil', 'nb'], { fil: 8, nb: 12 }, 10, 5]]);
    const model = c.models[1];
    for (const code of ['tl', 'TL-ph', 'fil']) expect(supports(model, code)).toBe(true);
    const g = grading(['no'], 'accelerated', [], c);
    expect(g.grade(model, 'no').label).toBe('C+');
    expect(g.langs).toEqual(['nb']);
  });
});

describe('recommendations on the embedded catalogue', () => {
  const offered = curatedSpeechModels();

  it('gives English speakers with a graphics device the lowest-score usable model within 5 s', () => {
    const best = recommend(['en'])[0];
    expect(best.roles).toContain('best');
    expect(best.model.id).toBe('cohere-transcribe-03-2026');
    expect(waitFor(best.model, 'accelerated')!).toBeLessThanOrEqual(5);
    expect(picks(['en'], offered).map((p) => [p.model.id, p.role])).toEqual([
      ['cohere-transcribe-03-2026', 'pick'],
      ['parakeet-unified-en-0.6b', 'faster'],
      ['canary-qwen-2.5b', 'accurate'],
    ]);
  });

  it('drops a best model the store does not offer without replacing it', () => {
    const without = offered.filter((m) => m.id !== 'cohere-transcribe-03-2026');
    expect(picks(['en'], without).map((p) => [p.model.id, p.role])).toEqual([
      ['parakeet-unified-en-0.6b', 'faster'],
      ['canary-qwen-2.5b', 'accurate'],
    ]);
  });

  it('recommends nothing for no languages, and a fallback for languages without results', () => {
    expect(recommend([])).toEqual([]);
    const c = made([
      ['zeta', ['xx', 'yy'], {}, 0, 0],
      ['alpha', ['xx', 'yy'], {}, 0, 0],
      ['beta', ['xx'], {}, 0, 0],
    ]);
    const r = recommend(['xx', 'yy'], curatedSpeechModels(c), c);
    expect(r.map((e) => [e.model.id, e.roles])).toEqual([['alpha', ['best', 'fast', 'accurate']]]);
    expect(recommend(['xx', 'qq'], curatedSpeechModels(c), c)).toEqual([]);
  });

  it('shows a model that is both best and fastest once, as the pick', () => {
    const c = made([
      ['quick', ['en'], { en: 5 }, 20, 10],
      ['slowgood', ['en'], { en: 4 }, 4, 1],
    ]);
    const r = recommend(['en'], curatedSpeechModels(c), c);
    expect(r.map((e) => [e.model.id, e.roles])).toEqual([
      ['quick', ['best', 'fast']],
      ['slowgood', ['accurate']],
    ]);
    expect(picks(['en'], curatedSpeechModels(c), c).map((p) => [p.model.id, p.role])).toEqual([
      ['quick', 'pick'],
      ['slowgood', 'accurate'],
    ]);
  });

  it('prefers models that detect the languages themselves, and takes the first minimum', () => {
    // "manual" cannot tell en from xx and the detector does not know xx.
    const c = made([
      ['manual', ['en', 'xx'], { en: 3, xx: 3 }, 30, 30],
      ['auto1', ['en', 'xx'], { en: 6, xx: 6 }, 30, 30, { capabilities: { streaming: false, translate: false, languageDetection: true } }],
      ['auto2', ['en', 'xx'], { en: 6, xx: 6 }, 30, 30, { capabilities: { streaming: false, translate: false, languageDetection: true } }],
    ]);
    expect(ids(recommend(['en', 'xx'], curatedSpeechModels(c), c))).toEqual(['auto1']);
    // With one language nothing is manual.
    expect(ids(recommend(['en'], curatedSpeechModels(c), c))).toEqual(['manual']);
  });

  it('with no usable model ranks by worst error', () => {
    const c = made([
      ['a', ['en'], { en: 40 }, 30, 30],
      ['b', ['en'], { en: 25 }, 1, 1],
    ]);
    expect(recommend(['en'], curatedSpeechModels(c), c).map((e) => [e.model.id, e.roles])).toEqual([['b', ['best', 'fast', 'accurate']]]);
  });
});

describe('grades, speed and weak languages', () => {
  it.each([
    [3.15, 'A', 'A'],
    [3.1, 'A', 'A+'],
    [4.5, 'A', 'A\u2212'],
    [5.0, 'B', 'B+'],
    [12.6, 'C', 'C'],
    [19.99, 'C', 'C\u2212'],
    [20.0, 'D', 'D'],
    [30.0, 'F', 'F'],
  ])('grades %f as %s (%s)', (error, letter, label) => expect(gradeOf(error)).toEqual({ letter, label }));

  it.each([
    [1.9, 4],
    [2, 3],
    [3.5, 2],
    [7.4, 2],
    [19.9, 1],
    [20, 0],
    [null, 0],
  ])('gives a wait of %s s the speed level %i', (wait, level) => expect(speedLevel(wait)).toBe(level));

  it('grades unsupported, unmeasured and missing models', () => {
    const c = made([
      ['m', ['en', 'de'], { en: 4 }, 10, 5],
      ['n', ['en', 'de'], { en: 4, de: 16 }, 10, 5],
    ]);
    const [, m, n] = c.models;
    const g = grading(['en', 'nb', 'de'], 'accelerated', [], c);
    expect([g.grade(m, 'nb').label, g.grade(m, 'de').label, g.grade(undefined, 'en').label]).toEqual(['—', '?', '?']);
    expect(g.overall(m).label).toBe('—');
    expect(grading(['en', 'de'], 'accelerated', [], c).overall(m).label).toBe('?');
    expect(grading(['en', 'de'], 'accelerated', [], c).overall(n).label).toBe('B−');
    expect(g.missing(m)).toEqual(['nb']);
  });

  it('knows the weak languages', () => {
    const c = made([
      ['m', ['en', 'de', 'xx'], { en: 4, de: 25 }, 10, 5],
      ['n', ['de'], { de: 20 }, 10, 5],
    ]);
    expect([isWeakLanguage('en', c), isWeakLanguage('de', c), isWeakLanguage('xx', c), isWeakLanguage('nb', c)]).toEqual([false, true, true, true]);
  });
});

describe('the performance kind', () => {
  it.each([
    [null, 'auto', 'accelerated'],
    [1, undefined, 'accelerated'],
    [0, 'auto', 'cpu'],
    [2, 'cpu', 'cpu'],
  ])('with %s devices and the setting %s is %s', (devices, setting, kind) => expect(performanceKind(devices, setting)).toBe(kind));

  it('moves every wait, level and rank to the CPU factors', () => {
    const c = made([
      ['gpuFast', ['en'], { en: 6 }, 30, 1],
      ['cpuFast', ['en'], { en: 6.5 }, 3, 30],
    ]);
    const offered = curatedSpeechModels(c);
    const [, gpuFast, cpuFast] = c.models;
    const gpu = grading(['en'], 'accelerated', [], c);
    const cpu = grading(['en'], 'cpu', [], c);
    expect([gpu.wait(gpuFast), cpu.wait(gpuFast)]).toEqual([1, 30]);
    expect([speedLevel(gpu.wait(cpuFast)), speedLevel(cpu.wait(cpuFast))]).toEqual([1, 4]);
    expect(ids(groups(['en'], 'accelerated', offered, [], c).others)).toEqual(['gpuFast', 'cpuFast']);
    expect(ids(groups(['en'], 'cpu', offered, [], c).others)).toEqual(['cpuFast', 'gpuFast']);
  });
});

describe('groups of the offered models', () => {
  it('puts picks first, ranks the others with 20 still usable, and orders partial ones by what they miss', () => {
    const c = made([
      ['pick', ['en', 'de'], { en: 4, de: 4 }, 30, 30],
      ['bad', ['en', 'de'], { en: 30, de: 30 }, 30, 30],
      ['edge', ['en', 'de'], { en: 20, de: 10 }, 30, 30],
      ['unmeasured', ['en', 'de'], { en: 5 }, 30, 30],
      ['good', ['en', 'de'], { en: 8, de: 8 }, 30, 30],
      ['one', ['en'], { en: 3 }, 30, 30],
      ['none', ['xx'], {}, 30, 30],
      ['oneWorse', ['de'], { de: 9 }, 30, 30],
    ]);
    const offered = curatedSpeechModels(c);
    const p = picks(['en', 'de'], offered, c);
    expect(p.map((x) => x.model.id)).toEqual(['pick']);
    const g = groups(['en', 'de'], 'accelerated', offered, p, c);
    expect(ids(g.picks)).toEqual(['pick']);
    expect(ids(g.others)).toEqual(['good', 'edge', 'bad', 'unmeasured']);
    expect(ids(g.partial)).toEqual(['one', 'oneWorse', 'none']);
    expect(g.partial[2].missing).toEqual(['en', 'de']);
  });
});

describe('memoised selectors', () => {
  it('recompute only when an argument changes', () => {
    let runs = 0;
    const f = memoLast((langs: string[], kind: string) => ((runs += 1), langs.join() + kind));
    f(['en'], 'cpu');
    f(['en'], 'cpu');
    expect(runs).toBe(1);
    f(['en', 'nb'], 'cpu');
    f(['en', 'nb'], 'accelerated');
    expect(runs).toBe(3);
  });
});
