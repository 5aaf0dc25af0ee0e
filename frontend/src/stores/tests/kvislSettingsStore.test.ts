import { beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../../testing/fakeBackend';

vi.mock('../../theme/ipc', async () => {
  const { backend } = await import('../../testing/fakeBackend');
  return { invoke: backend.invoke, listen: backend.listen };
});
const toastError = vi.fn();
vi.mock('sonner', () => ({ toast: Object.assign(vi.fn(), { error: (...a: unknown[]) => toastError(...a), success: vi.fn(), info: vi.fn() }) }));

import { mergePatch, useKvislSettingsStore } from '../kvislSettingsStore';
import { i18n } from '../../theme/i18n';

const stored = { text: { default_level: 1, tegnsetting: true, per_kind: { epost: 2 } }, pill: { style: 'green' }, ord: ['a', 'b'] };

beforeEach(() => {
  backend.reset();
  toastError.mockReset();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  useKvislSettingsStore.setState({ settings: structuredClone(stored) });
});

describe('mergePatch', () => {
  it.each([
    ['a nested field keeps its siblings', { text: { default_level: 3 } }, { ...stored, text: { ...stored.text, default_level: 3 } }],
    ['deeper levels merge too', { text: { per_kind: { dokument: 1 } } }, { ...stored, text: { ...stored.text, per_kind: { epost: 2, dokument: 1 } } }],
    ['arrays replace', { ord: ['c'] }, { ...stored, ord: ['c'] }],
    ['null replaces a block', { pill: null }, { ...stored, pill: null }],
    ['new blocks are added', { privacy: { wipe: true } }, { ...stored, privacy: { wipe: true } }],
  ])('%s', (_, patch, expected) => {
    expect(mergePatch(stored, patch as Record<string, unknown>)).toEqual(expected);
  });

  it('leaves the base untouched', () => {
    const base = structuredClone(stored);
    mergePatch(base, { text: { default_level: 9 } });
    expect(base).toEqual(stored);
  });
});

describe('patch', () => {
  it('shows the merge at once and then the block the back end returns', async () => {
    const returned = { ...stored, text: { ...stored.text, default_level: 2, checked: true } };
    let seenDuringCall: unknown;
    backend.answer('set_kvisl_settings', () => {
      seenDuringCall = useKvislSettingsStore.getState().settings;
      return returned;
    });
    expect(await useKvislSettingsStore.getState().patch({ text: { default_level: 2 } })).toBe(true);
    expect(seenDuringCall).toEqual({ ...stored, text: { ...stored.text, default_level: 2 } });
    expect(backend.called('set_kvisl_settings')[0].args).toEqual({ patch: { text: { default_level: 2 } } });
    expect(useKvislSettingsStore.getState().settings).toEqual(returned);
  });

  it('puts the block back, notifies and reloads when the save fails', async () => {
    const reloaded = { ...stored, pill: { style: 'black' } };
    backend.answer('set_kvisl_settings', { err: 'invalid level' }).answer('get_kvisl_settings', { ok: reloaded });
    expect(await useKvislSettingsStore.getState().patch({ text: { default_level: 7 } })).toBe(false);
    expect(toastError).toHaveBeenCalledWith(i18n.t('kvisl_common.saveFailed'), expect.anything());
    expect(backend.called('get_kvisl_settings')).toHaveLength(1);
    expect(useKvislSettingsStore.getState().settings).toEqual(reloaded);
  });

  it('restores the previous block when the reload fails too', async () => {
    backend.answer('set_kvisl_settings', { err: 'invalid level' }).answer('get_kvisl_settings', { err: 'disk' });
    await useKvislSettingsStore.getState().patch({ text: { default_level: 7 } });
    expect(useKvislSettingsStore.getState().settings).toEqual(stored);
    expect(toastError).toHaveBeenCalledWith(i18n.t('kvisl_common.settingsLoadFailed'), expect.objectContaining({ id: 'kvisl-settings-load' }));
  });

  it('does not undo a change made while the failing save ran', async () => {
    const newer = { ...stored, pill: { style: 'black' } };
    backend
      .answer('set_kvisl_settings', () => {
        useKvislSettingsStore.setState({ settings: newer });
        throw 'busy';
      })
      .answer('get_kvisl_settings', { err: 'disk' });
    await useKvislSettingsStore.getState().patch({ text: { default_level: 7 } });
    expect(useKvislSettingsStore.getState().settings).toEqual(newer);
  });
});
