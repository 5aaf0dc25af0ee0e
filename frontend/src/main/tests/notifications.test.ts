import { beforeEach, describe, expect, it, vi } from 'vitest';
import { backend, settle } from '../../testing/fakeBackend';

vi.mock('../../theme/ipc', async () => {
  const { backend } = await import('../../testing/fakeBackend');
  return { invoke: backend.invoke, listen: backend.listen };
});
const shown: { kind: string; title: string; opts: { description?: string; action?: { label: string; onClick: () => void } } }[] = [];
vi.mock('sonner', () => {
  const record = (kind: string) => (title: string, opts: never) => shown.push({ kind, title, opts });
  return { toast: Object.assign(record('plain'), { error: record('error'), success: record('success'), info: record('info') }), Toaster: () => null };
});

import { renderHook } from '@testing-library/react';
import { useBackEndNotifications } from '../notifications';
import { i18n } from '../../theme/i18n';

const t = (key: string, values: Record<string, unknown> = {}) => i18n.t(key, { app: 'Kvisla', ...values });

beforeEach(() => {
  backend.reset();
  shown.length = 0;
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

function mount() {
  return renderHook(() => useBackEndNotifications());
}

describe('notifications for back-end events', () => {
  it('names each damaged file a store kept aside, those kept before the screen and those after', async () => {
    backend.answer('kvisl_skadde_filer', { ok: ['/data/no.brattelidan.dictation/settings_store.json.skadet-1798733477682'] });
    mount();
    await settle();
    backend.emit('kvisl-skadet-fil', '/data/no.brattelidan.dictation/notater/uten-konto/n/a1.json.skadet-1798733477690-2');
    expect(shown.map((s) => [s.kind, s.title])).toEqual([
      ['error', t('kvisl_common.damagedFile', { file: 'settings_store.json', copy: 'settings_store.json.skadet-1798733477682' })],
      ['error', t('kvisl_common.damagedFile', { file: 'a1.json', copy: 'a1.json.skadet-1798733477690-2' })],
    ]);
    expect(shown[0].title).toContain('«settings_store.json» var skadet');
  });


  it.each([
    [
      'recording-error',
      { error_type: 'microphone_permission_denied' },
      'errors.micPermissionDeniedTitle',
      'errors.micPermissionDenied.windows',
      'https://kvisla.brattelidan.no/windows-test#tilgang',
    ],
    ['recording-error', { error_type: 'no_input_device' }, 'errors.noInputDeviceTitle', 'errors.noInputDevice', 'https://kvisla.brattelidan.no/windows-test#horte-ingenting'],
    ['recording-error', { error_type: 'stream_broke', detail: 'x' }, 'kvisl_common.recordingFailed', undefined, 'https://kvisla.brattelidan.no/windows-test#horte-ingenting'],
    ['paste-error', null, 'errors.pasteFailedTitle', 'errors.pasteFailed', 'https://kvisla.brattelidan.no/windows-test#feil-sted'],
  ])('%s %j shows %j with its help link', async (event, payload, title, description, link) => {
    backend.answer('plugin:opener|open_url', { ok: null });
    mount();
    backend.emit(event, payload);
    expect(shown).toHaveLength(1);
    expect(shown[0]).toMatchObject({ kind: 'error', title: t(title) });
    if (description) expect(shown[0].opts.description).toBe(t(description));
    else expect(shown[0].opts.description).toBeUndefined();
    expect(shown[0].opts.action?.label).toBe(t('kvisl_hjelp.seHjelp'));
    shown[0].opts.action!.onClick();
    expect(backend.called('plugin:opener|open_url')[0].args).toEqual({ url: link });
  });

  it.each([
    ['  ', undefined, false],
    ['Modellen krasjet.', 'Modellen krasjet.', false],
    ['En ny versjon er installert. Restart to use the new version.', 'En ny versjon er installert. Restart to use the new version.', true],
    ['Ny versjon lastet ned. Start på nytt for å bruke den nye versjonen.  ', 'Ny versjon lastet ned. Start på nytt for å bruke den nye versjonen.', true],
  ])('transcription-error %j', async (payload, description, restart) => {
    backend.answer('kvisl_start_pa_nytt', { ok: null });
    mount();
    backend.emit('transcription-error', payload);
    expect(shown[0]).toMatchObject({ kind: 'error', title: t('errors.transcriptionFailedTitle') });
    expect(shown[0].opts.description).toBe(description);
    expect(Boolean(shown[0].opts.action)).toBe(restart);
    if (restart) {
      expect(shown[0].opts.action!.label).toBe(t('kvisl_oppdatering.ready.restart'));
      shown[0].opts.action!.onClick();
      expect(backend.called('kvisl_start_pa_nytt')).toHaveLength(1);
    }
  });

  it.each([
    ['the cloud covers', { ok: { i_bruk: true, lokal_klar: false } }, []],
    ['the cloud is not in use', { ok: { i_bruk: false, lokal_klar: false } }, [t('errors.modelLoadFailed', { model: 'Stor v3' })]],
    ['the cloud status is missing', { err: 'Command kvisl_sky_status not found' }, [t('errors.modelLoadFailed', { model: 'Stor v3' })]],
  ])('a model that fails to load while %s', async (_, sky, titles) => {
    backend.answer('kvisl_sky_status', sky as never);
    mount();
    backend.emit('model-state-changed', { event_type: 'loading_failed', model_name: 'Stor v3' });
    backend.emit('model-state-changed', { event_type: 'loading_started', model_name: 'Stor v3' });
    await settle();
    expect(shown.map((s) => s.title)).toEqual(titles);
  });

  it('names no model when the event has none', async () => {
    backend.answer('kvisl_sky_status', { ok: {} });
    mount();
    backend.emit('model-state-changed', { event_type: 'loading_failed', model_name: null });
    await settle();
    expect(shown.map((s) => s.title)).toEqual([t('errors.modelLoadFailedUnknown')]);
  });

  it.each([
    ['ingen_konto', 'kvisl_sky.reserveKonto'],
    ['nett', 'kvisl_sky.reserve'],
  ])('kvisl-sky-reserve %s', (reason, title) => {
    mount();
    backend.emit('kvisl-sky-reserve', reason);
    expect(shown).toEqual([{ kind: 'plain', title: t(title), opts: expect.anything() }]);
  });

  it('stops listening when the screen goes away', () => {
    mount().unmount();
    backend.emit('paste-error', null);
    expect(shown).toEqual([]);
  });
});
