// @vitest-environment node

import { beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../../testing/fakeBackend';

vi.mock('../../theme/ipc', async () => {
  const { backend } = await import('../../testing/fakeBackend');
  return { invoke: backend.invoke, listen: backend.listen };
});
const toastError = vi.fn();
vi.mock('sonner', () => ({ toast: Object.assign(vi.fn(), { error: (...a: unknown[]) => toastError(...a), success: vi.fn(), info: vi.fn() }) }));

import { mergePatch, useKvislSettingsStore, type KvislPatch, type MergePatch } from '../kvislSettingsStore';
import { i18n } from '../../theme/i18n';
import { kvislSettings } from '../../testing/kvislSettingsFixtures';

// A small record with every kind of member the merge meets.
interface Shape {
  text: { default_level: number; tegnsetting: boolean; per_kind: Partial<Record<string, number>> };
  pill: { style: string } | null;
  ord: string[];
  privacy?: { wipe: boolean };
}
const shape: Shape = { text: { default_level: 1, tegnsetting: true, per_kind: { epost: 2 } }, pill: { style: 'green' }, ord: ['a', 'b'] };
const stored = kvislSettings({ text: { default_level: 'l2' }, pille: { hoyre: true } });

beforeEach(() => {
  backend.reset();
  toastError.mockReset();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  useKvislSettingsStore.setState({ settings: structuredClone(stored) });
});

describe('mergePatch', () => {
  it.each<[string, MergePatch<Shape>, Shape]>([
    ['a nested field keeps its siblings', { text: { default_level: 3 } }, { ...shape, text: { ...shape.text, default_level: 3 } }],
    ['deeper levels merge too', { text: { per_kind: { dokument: 1 } } }, { ...shape, text: { ...shape.text, per_kind: { epost: 2, dokument: 1 } } }],
    ['arrays replace', { ord: ['c'] }, { ...shape, ord: ['c'] }],
    ['null replaces a block', { pill: null }, { ...shape, pill: null }],
    ['new blocks are added', { privacy: { wipe: true } }, { ...shape, privacy: { wipe: true } }],
    ['a member left undefined stays', { text: { default_level: undefined } }, shape],
  ])('%s', (_, patch, expected) => {
    expect(mergePatch(shape, patch)).toEqual(expected);
  });

  it('takes for the product block only what the block can hold', () => {
    const fine: KvislPatch[] = [{ text: { per_category: { epost: { style: null } } } }, { sky: { paa: null } }];
    // @ts-expect-error a level is one of the level names
    const level: KvislPatch = { text: { default_level: 3 } };
    // @ts-expect-error a block is never null
    const block: KvislPatch = { pille: null };
    // @ts-expect-error the block has no such member
    const unknown: KvislPatch = { pill: { style: 'green' } };
    expect([...fine, level, block, unknown]).toHaveLength(5);
  });

  it('leaves the base untouched', () => {
    const base = structuredClone(stored);
    mergePatch(base, { text: { per_category: { epost: { style: 'formell' } } } });
    expect(base).toEqual(stored);
  });
});

describe('patch', () => {
  it('shows the merge at once and then the block the back end returns', async () => {
    const returned = kvislSettings({ text: { default_level: 'l1', slik_skriver_du_valgt: true }, pille: { hoyre: true } });
    let seenDuringCall: unknown;
    backend.answer('set_kvisl_settings', () => {
      seenDuringCall = useKvislSettingsStore.getState().settings;
      return returned;
    });
    expect(await useKvislSettingsStore.getState().patch({ text: { default_level: 'l1' } })).toBe(true);
    expect(seenDuringCall).toEqual({ ...stored, text: { ...stored.text, default_level: 'l1' } });
    expect(backend.called('set_kvisl_settings')[0].args).toEqual({ patch: { text: { default_level: 'l1' } } });
    expect(useKvislSettingsStore.getState().settings).toEqual(returned);
  });

  it('shows nothing before the first read, then the block the back end returns', async () => {
    useKvislSettingsStore.setState({ settings: null });
    let seenDuringCall: unknown;
    backend.answer('set_kvisl_settings', () => {
      seenDuringCall = useKvislSettingsStore.getState().settings;
      return stored;
    });
    expect(await useKvislSettingsStore.getState().patch({ pille: { alltid: false } })).toBe(true);
    expect(seenDuringCall).toBeNull();
    expect(useKvislSettingsStore.getState().settings).toEqual(stored);
  });

  it('puts the block back, notifies and reloads when the save fails', async () => {
    const reloaded = kvislSettings({ pille: { alltid: false } });
    backend.answer('set_kvisl_settings', { err: 'invalid level' }).answer('get_kvisl_settings', { ok: reloaded });
    expect(await useKvislSettingsStore.getState().patch({ text: { default_level: 'l4' } })).toBe(false);
    expect(toastError).toHaveBeenCalledWith(i18n.t('kvisl_common.saveFailed'), expect.anything());
    expect(backend.called('get_kvisl_settings')).toHaveLength(1);
    expect(useKvislSettingsStore.getState().settings).toEqual(reloaded);
  });

  it('restores the previous block when the reload fails too', async () => {
    backend.answer('set_kvisl_settings', { err: 'invalid level' }).answer('get_kvisl_settings', { err: 'disk' });
    await useKvislSettingsStore.getState().patch({ text: { default_level: 'l4' } });
    expect(useKvislSettingsStore.getState().settings).toEqual(stored);
    expect(toastError).toHaveBeenCalledWith(i18n.t('kvisl_common.settingsLoadFailed'), expect.objectContaining({ id: 'kvisl-settings-load' }));
  });

  it('does not undo a change made while the failing save ran', async () => {
    const newer = kvislSettings({ pille: { alltid: false } });
    backend
      .answer('set_kvisl_settings', () => {
        useKvislSettingsStore.setState({ settings: newer });
        throw 'busy';
      })
      .answer('get_kvisl_settings', { err: 'disk' });
    await useKvislSettingsStore.getState().patch({ text: { default_level: 'l4' } });
    expect(useKvislSettingsStore.getState().settings).toEqual(newer);
  });
});
