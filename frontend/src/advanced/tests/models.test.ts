// @vitest-environment node

import { beforeEach, describe, expect, it } from 'vitest';
import { NO_FILTERS, matches, tableEntry, type TableEntry } from '../../models/entries';
import { catalogModelOf } from '../../models/offers';
import type { ModelInfo } from '../../stores/modelStore';
import { activateModel, cancelTarget, modelLists, sectionEntries, shownSections, useModelSwitch, type SwitchOps } from '../modelLists';

const info = (id: string, extra: Partial<ModelInfo> = {}): ModelInfo =>
  ({ id, name: id, description: '', source: 'Local', size_mb: 100, is_downloaded: false, is_custom: false, supported_languages: ['nb'], ...extra }) as ModelInfo;
const none = () => undefined;
const entry = (id: string, extra: Partial<ModelInfo> = {}): TableEntry => tableEntry(info(id, extra), undefined, none);
const byName = (e: TableEntry) => Number(e.id.replace(/\D/g, ''));

describe('the models lists', () => {
  const seven = Array.from({ length: 7 }, (_, i) => entry(`m${i}`, { is_downloaded: true, is_custom: true }));
  const lists = modelLists(seven, 'm6', byName, () => false);
  const match = (e: TableEntry, q: string) => matches(e, { ...NO_FILTERS, query: q }, (tag) => tag, () => []);

  it('shows five of seven downloaded models, the current first, and hides two behind show more', () => {
    const shown = shownSections(lists, NO_FILTERS, false, (e) => match(e, ''));
    const yours = shown.sections.find((s) => s.key === 'yours')!;
    expect(yours.rows.map((e) => e.id)).toEqual(['m6', 'm0', 'm1', 'm2', 'm3']);
    expect(yours.hidden).toBe(2);
    expect(shownSections(lists, NO_FILTERS, true, () => true).sections[0].rows).toHaveLength(7);
  });

  it('shows all seven that match a search', () => {
    const filters = { ...NO_FILTERS, query: 'm' };
    const shown = shownSections(lists, filters, false, (e) => match(e, 'm'));
    expect(shown.sections.map((s) => [s.key, s.rows.length, s.hidden])).toEqual([['yours', 7, 0]]);
  });

  it('keeps "yours" without rows, counts the untested and lists them only for a typed query', () => {
    const entries = [entry('u1'), entry('u2')];
    const l = modelLists(entries, '', byName, () => false);
    const plain = shownSections(l, NO_FILTERS, false, () => true);
    expect(plain.sections.map((s) => s.key)).toEqual(['yours']);
    expect(plain.untestedHidden).toBe(2);
    expect(shownSections(l, { ...NO_FILTERS, preview: true }, false, () => true).sections).toEqual([]);
    expect(shownSections(l, { ...NO_FILTERS, query: 'u' }, false, () => true).sections.map((s) => s.key)).toEqual(['untested']);
  });

  it('leaves out a model of a download address that is not on disk, and sorts downloaded ones by kind', () => {
    const models = [info('old', { source: { Url: { url: 'x', sha256: null } } }), info('oldOnDisk', { source: { Url: { url: 'x', sha256: null } }, is_downloaded: true }), info('mine', { is_custom: true, is_downloaded: true })];
    const entries = sectionEntries(models, none, none);
    expect(entries.map((e) => e.id)).toEqual(['oldOnDisk', 'mine']);
    expect(modelLists(entries, '', () => 0, () => false).yours.map((e) => e.id)).toEqual(['mine', 'oldOnDisk']);
  });

  it('links every file of a catalogue repository to its model, curated or not, and custom files to none', () => {
    const hub = (id: string, repo: string, extra: Partial<ModelInfo> = {}) => info(id, { source: { HuggingFace: { repo_id: repo, revision: 'main' } }, ...extra });
    const entries = sectionEntries(
      [
        hub('tiny', 'vimse-models/whisper-tiny-gguf'),
        hub('small-q4', 'vimse-models/whisper-small-gguf', { name: 'Whisper Small (Q4_K)' }),
        hub('mine', 'vimse-models/whisper-small-gguf', { is_custom: true }),
      ],
      catalogModelOf,
      (path) => (path.join('/') === 'onboarding/models/whisper-small/name' ? 'Whisper Liten' : undefined),
    );
    expect(entries.map((e) => [e.kind, e.model?.id, e.name])).toEqual([
      ['catalog', 'whisper-tiny', 'tiny'],
      ['curated', 'whisper-small', 'Whisper Liten (Q4_K)'],
      ['custom', undefined, 'mine'],
    ]);
  });
});

describe('switching from a model row', () => {
  let downloaded: Set<string>;
  let calls: string[];
  const ops = (locked: boolean, hooks: Partial<SwitchOps> = {}): SwitchOps => ({
    locked: () => locked,
    isDownloaded: (id) => downloaded.has(id),
    isBusy: () => false,
    download: async (id) => {
      calls.push('download ' + id);
      downloaded.add(id);
      return true;
    },
    waitIdle: async () => {},
    reload: async () => {},
    select: async (id) => {
      calls.push('select ' + id);
      return true;
    },
    ...hooks,
  });
  beforeEach(() => {
    downloaded = new Set();
    calls = [];
    useModelSwitch.setState({ switching: null, target: null });
  });

  it('downloads a remote model pressed during a job without switching to it', async () => {
    await activateModel('a', ops(true));
    expect(calls).toEqual(['download a']);
    expect(useModelSwitch.getState()).toEqual({ switching: null, target: null });
  });

  it('downloads then switches to the target outside a job', async () => {
    await activateModel('a', ops(false));
    expect(calls).toEqual(['download a', 'select a']);
    expect(useModelSwitch.getState()).toEqual({ switching: null, target: null });
  });

  it('switches only to the latest choice when two downloads overlap', async () => {
    let finishA: () => void = () => {};
    const o = ops(false, {
      download: (id) =>
        new Promise((resolve) => {
          calls.push('download ' + id);
          downloaded.add(id);
          if (id === 'a') finishA = () => resolve(true);
          else resolve(true);
        }),
    });
    const first = activateModel('a', o);
    expect(useModelSwitch.getState().target).toBe('a');
    await activateModel('b', o);
    finishA();
    await first;
    expect(calls).toEqual(['download a', 'download b', 'select b']);
  });

  it('forgets the target when its download is cancelled', async () => {
    let finish: (ok: boolean) => void = () => {};
    const first = activateModel('a', ops(false, { download: () => new Promise((r) => (finish = r)) }));
    cancelTarget('b');
    expect(useModelSwitch.getState().target).toBe('a');
    cancelTarget('a');
    expect(useModelSwitch.getState().target).toBeNull();
    downloaded.add('a');
    finish(true);
    await first;
    expect(calls).toEqual([]);
  });

  it('clears switching only when it still names the row', async () => {
    let release: () => void = () => {};
    downloaded.add('a');
    const o = ops(false, { select: () => new Promise((r) => (release = () => r(true))) });
    const pending = activateModel('a', o);
    expect(useModelSwitch.getState().switching).toBe('a');
    useModelSwitch.setState({ switching: 'b' });
    release();
    await pending;
    expect(useModelSwitch.getState().switching).toBe('b');
  });

  it('does nothing for a downloaded model while locked but clear the target', async () => {
    downloaded.add('a');
    useModelSwitch.setState({ target: 'x' });
    await activateModel('a', ops(true));
    expect(calls).toEqual([]);
    expect(useModelSwitch.getState().target).toBeNull();
  });
});
