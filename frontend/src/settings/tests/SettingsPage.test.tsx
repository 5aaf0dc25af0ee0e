import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { backend, settle } from '../../testing/fakeBackend';
import { i18n } from '../../theme/i18n';

vi.mock('../../theme/ipc', async () => ({ ...(await import('../../testing/fakeBackend')).ipcMock, emit: vi.fn(async () => {}) }));
vi.mock('../../lib/notify', () => ({ notifyError: vi.fn(), notifySuccess: vi.fn(), notifyInfo: vi.fn(), notifyPlain: vi.fn() }));

import { notifySuccess } from '../../lib/notify';
import { mergePatch, useKvislSettingsStore, type KvislPatch } from '../../stores/kvislSettingsStore';
import { kvislSettings } from '../../testing/kvislSettingsFixtures';
import { resetSettingsStoreForTests, useSettingsStore } from '../../stores/settingsStore';
import { useHistorySnapshotStore } from '../../stores/historySnapshot';
import SettingsPage, { forgetLastSectionForTests } from '../SettingsPage';

const t = (k: string, o?: Record<string, unknown>): string => String(i18n.t(k, o as never));
const day = 86_400;

function historyOf(ages: Array<{ age: number; saved?: boolean }>) {
  const now = Math.floor(Date.now() / 1000);
  return ages.map((a, i) => ({ id: i + 1, timestamp: now - a.age, transcription_text: 'tekst', saved: a.saved === true }));
}

function seed(entries: ReturnType<typeof historyOf> = []) {
  const rows = [...entries];
  backend.answer('get_app_settings', { ok: { bindings: { transcribe: { current_binding: 'ctrl+space', default_binding: 'ctrl+space' } } } });
  backend.answer('get_default_settings', { ok: {} });
  backend.answer('check_custom_sounds', { ok: { start: false, stop: false } });
  backend.answer('is_update_checks_locked', { ok: false });
  backend.answer('get_available_microphones', { ok: [] });
  backend.answer('kvisl_fn_key_status', { ok: { needs_hint: false } });
  let block = kvislSettings({ privacy: { history_retention: 'days30' } });
  backend.answer('get_kvisl_settings', () => block);
  backend.answer('set_kvisl_settings', (args) => (block = mergePatch(block, args.patch as KvislPatch)));
  backend.answer('kvisl_sky_status', { ok: { i_bruk: false, lokal_klar: true } });
  backend.answer('get_history_entries', (args) => ({ entries: rows.slice(0, Number(args.limit)), has_more: false }));
  backend.answer('kvisl_history_clear', () => {
    rows.length = 0;
    return null;
  });
  backend.answer('kvisl_oppdatering_status', { ok: { tilstand: 'ingen', versjon: '1.4.0' } });
  backend.answer('plugin:app|version', { ok: '1.4.2' });
}

beforeEach(() => {
  backend.reset();
  resetSettingsStoreForTests();
  useSettingsStore.setState({ settings: null, isLoading: true });
  useKvislSettingsStore.setState({ settings: null });
  useHistorySnapshotStore.setState({ history: [], loading: true });
  forgetLastSectionForTests();
  history.replaceState(null, '', '#/innstillinger');
});
afterEach(cleanup);

const selected = () => screen.getByRole('tab', { selected: true }).textContent;

describe('the settings tabs', () => {
  it('opens the section an alias names and keeps the last one for an unknown name', async () => {
    seed();
    history.replaceState(null, '', '#/innstillinger/om');
    render(<SettingsPage />);
    await act(settle);
    expect(selected()).toBe(t('kvisl_settings.innstillinger.generelt'));
    expect(screen.getByTestId('version').textContent).toContain('1.4.2');

    fireEvent.click(screen.getByRole('tab', { name: t('kvisl_settings.innstillinger.personvern') }));
    expect(location.hash).toBe('#/innstillinger/personvern');
    await act(async () => {
      history.replaceState(null, '', '#/innstillinger/finnesikke');
      window.dispatchEvent(new HashChangeEvent('hashchange'));
    });
    expect(selected()).toBe(t('kvisl_settings.innstillinger.personvern'));
    cleanup();
    render(<SettingsPage />);
    expect(selected()).toBe(t('kvisl_settings.innstillinger.personvern'));

    fireEvent.keyDown(screen.getByRole('tab', { selected: true }), { key: 'End' });
    expect(selected()).toBe(t('kvisl_settings.innstillinger.generelt'));
    fireEvent.keyDown(screen.getByRole('tab', { selected: true }), { key: 'ArrowRight' });
    expect(selected()).toBe(t('kvisl_settings.innstillinger.snakk'));
  });
});

describe('privacy', () => {
  it('asks before a shorter retention drops plain old texts, and stores after yes', async () => {
    seed(historyOf([{ age: 10 * day }, { age: 3600 }]));
    history.replaceState(null, '', '#/innstillinger/personvern');
    render(<SettingsPage />);
    await act(settle);
    const keep = screen.getByTestId('keep') as HTMLSelectElement;
    expect(keep.value).toBe('days30');
    fireEvent.change(keep, { target: { value: 'days7' } });
    await act(settle);
    expect(screen.getByText(t('kvisl_settings.innstillinger.keepAsk7'))).toBeTruthy();
    expect(backend.called('set_kvisl_settings')).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: t('kvisl_settings.innstillinger.delete') }));
    await act(settle);
    expect(backend.callsOf('set_kvisl_settings')).toEqual([{ patch: { privacy: { history_retention: 'days7' } } }]);
  });

  it('stores at once when only saved texts are old', async () => {
    seed(historyOf([{ age: 10 * day, saved: true }]));
    history.replaceState(null, '', '#/innstillinger/personvern');
    render(<SettingsPage />);
    await act(settle);
    fireEvent.change(screen.getByTestId('keep'), { target: { value: 'days7' } });
    await act(settle);
    expect(backend.callsOf('set_kvisl_settings')).toEqual([{ patch: { privacy: { history_retention: 'days7' } } }]);
  });

  it('ignores a confirming click within 400 ms of opening the question', async () => {
    seed(historyOf([{ age: 60 }]));
    history.replaceState(null, '', '#/innstillinger/personvern');
    let clock = 1_000;
    const now = vi.spyOn(performance, 'now').mockImplementation(() => clock);
    render(<SettingsPage />);
    await act(settle);
    fireEvent.click(screen.getByRole('button', { name: t('kvisl_settings.innstillinger.deleteButton') }));
    clock += 300;
    fireEvent.click(screen.getByRole('button', { name: t('kvisl_settings.innstillinger.deleteConfirm') }));
    await act(settle);
    expect(backend.called('kvisl_history_clear')).toHaveLength(0);
    clock += 200;
    fireEvent.click(screen.getByRole('button', { name: t('kvisl_settings.innstillinger.deleteConfirm') }));
    await act(settle);
    expect(backend.called('kvisl_history_clear')).toHaveLength(1);
    expect(notifySuccess).toHaveBeenCalledWith('kvisl_settings.innstillinger.deleted');
    now.mockRestore();
  });
});

describe('feedback', () => {
  it('keeps Send disabled for a message of spaces and shows the limit answer', async () => {
    seed();
    backend.fail('kvisl_send_tilbakemelding', 'grense');
    history.replaceState(null, '', '#/innstillinger/generelt');
    render(<SettingsPage />);
    await act(settle);
    fireEvent.click(screen.getByRole('button', { name: t('kvisl_tilbakemelding.skriv') }));
    const send = () => screen.getByRole('button', { name: t('kvisl_tilbakemelding.send') }) as HTMLButtonElement;
    fireEvent.change(screen.getByLabelText(t('kvisl_tilbakemelding.melding')), { target: { value: '    ' } });
    expect(send().disabled).toBe(true);
    fireEvent.change(screen.getByLabelText(t('kvisl_tilbakemelding.melding')), { target: { value: 'Fin app' } });
    fireEvent.change(screen.getByLabelText(t('kvisl_tilbakemelding.kontakt')), { target: { value: 'a@b.no' } });
    fireEvent.click(send());
    await act(settle);
    expect(backend.callsOf('kvisl_send_tilbakemelding')).toEqual([{ melding: 'Fin app', kontakt: 'a@b.no' }]);
    expect(screen.getByRole('alert').textContent).toBe(t('kvisl_tilbakemelding.feil.grense'));
  });

  it('opens the form for a request that came before the page', async () => {
    seed();
    const { listenForFeedbackRequests } = await import('../../main/feedbackRequest');
    const stop = listenForFeedbackRequests();
    window.dispatchEvent(new Event('kvisla:tilbakemelding'));
    history.replaceState(null, '', '#/innstillinger/generelt');
    render(<SettingsPage />);
    await act(settle);
    expect(screen.getByLabelText(t('kvisl_tilbakemelding.melding'))).toBeTruthy();
    stop();
  });
});
