import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { backend, settle } from '../../testing/fakeBackend';

vi.mock('../../theme/ipc', async () => {
  const { backend } = await import('../../testing/fakeBackend');
  return { invoke: backend.invoke, listen: backend.listen };
});

import { Shell } from '../Shell';
import { loadPage } from '../pageLoader';
import { PageErrorBoundary } from '../ErrorBoundary';
import { i18n } from '../../theme/i18n';
import { resetSettingsStoreForTests, useSettingsStore } from '../../stores/settingsStore';

function navLabels(): string[] {
  return [...document.querySelectorAll('.m-nav-item')].map((a) => a.textContent ?? '');
}

beforeEach(() => {
  backend.reset();
  resetSettingsStoreForTests();
  history.replaceState(null, '', '#/');
  useSettingsStore.setState({ settings: { debug_mode: false }, isLoading: false });
  backend.answer('kvisl_auth_status', { ok: { signed_in: true, email: 'ola@example.no', provider: 'google' } });
});
afterEach(cleanup);

const chord = (target: Element = document.body) =>
  fireEvent.keyDown(target, { code: 'KeyD', key: 'D', ctrlKey: true, shiftKey: true, altKey: true });

describe('the shell', () => {
  it('shows the sidebar in bokmål with the account and the current page marked', async () => {
    render(<Shell />);
    await act(settle);
    expect(navLabels()).toEqual(['Hjem', 'Møter', 'Notater', 'Innsikt', 'Ordliste', 'Stil', 'Innstillinger']);
    expect(screen.getByText('Hjem', { selector: '[aria-current="page"] span' })).toBeTruthy();
    expect(screen.getByText('ola@example.no')).toBeTruthy();
    expect(screen.getByText('O', { selector: '.m-avatar' })).toBeTruthy();
  });

  it('counts a failed account read as signed out', async () => {
    backend.answer('kvisl_auth_status', { err: 'keychain' });
    render(<Shell />);
    await act(settle);
    expect(screen.getByText('Logg inn')).toBeTruthy();
  });

  it('toggles debug mode and the advanced item with the chord, but not while typing', async () => {
    backend.answer('change_debug_mode_setting', { ok: null });
    render(
      <>
        <input aria-label="felt" />
        <Shell />
      </>,
    );
    await act(settle);
    chord(screen.getByLabelText('felt'));
    await act(settle);
    expect(backend.called('change_debug_mode_setting')).toEqual([]);

    chord();
    await act(settle);
    expect(backend.called('change_debug_mode_setting')[0].args).toEqual({ enabled: true });
    expect(navLabels().at(-1)).toBe('Avansert');

    fireEvent.click(screen.getByText('Avansert'));
    await act(settle);
    expect(location.hash).toBe('#/avansert');

    chord();
    await act(settle);
    expect(backend.called('change_debug_mode_setting')[1].args).toEqual({ enabled: false });
    expect(navLabels()).not.toContain('Avansert');
    expect(location.hash).toBe('#/hjem');
  });

  // The pages this test opens are fetched before it, since what it judges is the choice of page, not
  // how long the module system takes to transform a chunk: while the whole suite transforms on every
  // core of a busy machine, the meetings chunk alone took more than the test's own time.
  beforeAll(async () => {
    await Promise.all([loadPage('ordliste'), loadPage('moter')]);
  }, 60_000);

  it('selects pages from the sidebar without adding history entries, and from the hash', async () => {
    render(<Shell />);
    await act(settle);
    const before = history.length;
    fireEvent.click(screen.getByText('Ordliste'));
    await act(settle);
    expect(location.hash).toBe('#/ordliste');
    expect(history.length).toBe(before);
    expect(document.querySelector('.m-main')?.getAttribute('data-route')).toBe('ordliste');

    act(() => {
      location.hash = '#/moter';
    });
    await act(settle);
    expect(document.querySelector('.m-main')?.className).toContain('m-main-flush');
    expect(await screen.findByRole('heading', { name: 'Møter' })).toBeTruthy();
  });
});

describe('a page that throws', () => {
  it('shows the crash card in place of the page', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const Broken = () => {
      throw new Error('boom');
    };
    render(
      <PageErrorBoundary route="stil">
        <Broken />
      </PageErrorBoundary>,
    );
    expect(screen.getByRole('alert').textContent).toContain(i18n.t('kvisl_common.crash.title'));
    expect(screen.getByRole('button', { name: i18n.t('kvisl_common.crash.reload') })).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith('Error rendering', 'stil', expect.any(Error));
  });
});
