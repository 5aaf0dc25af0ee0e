// The word list page's parts the real store cannot show: the company's list, the load failure
// and its retry, and a refused change.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { backend, settle } from '../../testing/fakeBackend';

vi.mock('../../theme/ipc', async () => {
  const { ipcMock } = await import('../../testing/fakeBackend');
  return ipcMock;
});
const notified = vi.hoisted(() => [] as Array<[string, unknown]>);
vi.mock('../../lib/notify', () => ({
  notifyError: (key: string, opts?: unknown) => notified.push([key, opts]),
  notifySuccess: (key: string, opts?: unknown) => notified.push([key, opts]),
}));

import WordList from '../WordList';
import '../../theme/i18n';

const word = (id: string, written: string) => ({ id, kind: 'ord', spoken: [], written, enabled: true, source: 'manuell', added: 1 });

beforeEach(() => {
  backend.reset();
  notified.length = 0;
  localStorage.clear();
  backend.answer('get_kvisl_dictionary', { ok: [word('1', 'Senja')] });
  backend.answer('kvisl_dict_suggestions', { ok: [] });
  backend.answer('get_kvisl_company_dictionary', { ok: null });
  backend.answer('kvisl_ordliste_synk', { ok: false });
  backend.answer('kvisl_bedrift_ordliste_oppdater', { ok: false });
});
afterEach(cleanup);

async function show() {
  render(<WordList />);
  await act(settle);
  await act(settle);
}

describe('the word list page', () => {
  it('shows the company’s list read only', async () => {
    backend.answer('get_kvisl_company_dictionary', {
      ok: {
        firma: 'Fjordkraft AS',
        entries: [
          word('b1', 'Kraftlinje'),
          { id: 'b2', kind: 'tekstbit', spoken: ['signatur'], written: 'Hilsen\nFjordkraft AS\nBergen', enabled: true, source: 'manuell', added: 0 },
        ],
      },
    });
    await show();
    const company = screen.getByTestId('company');
    expect(company.textContent).toContain('Fra Fjordkraft AS (2)');
    expect(company.textContent).toContain('Kraftlinje');
    expect(company.textContent).toContain('«signatur»→Hilsen + 2 linjer til');
    expect(company.querySelector('button')).toBeNull();
  });

  it('shows the load failure over the last list, and a retry reads again', async () => {
    await show();
    backend.answer('get_kvisl_dictionary', { err: 'lesefeil' });
    await act(async () => {
      window.dispatchEvent(new Event('focus'));
      await settle();
    });
    expect(screen.getByTestId('wordlist-failed')).toBeTruthy();
    expect(screen.getByText('Senja')).toBeTruthy();
    backend.answer('get_kvisl_dictionary', { ok: [word('1', 'Senja'), word('2', 'Sortland')] });
    fireEvent.click(screen.getByText('Prøv igjen'));
    await act(settle);
    expect(screen.queryByTestId('wordlist-failed')).toBeNull();
    expect(screen.getByText('Sortland')).toBeTruthy();
  });

  it('says so when an add is refused, and keeps the field', async () => {
    backend.answer('kvisl_dict_add', { err: 'skrivefeil' });
    const reads: string[] = [];
    window.addEventListener('kvisl-kom-i-gang-les', () => reads.push('les'));
    await show();
    fireEvent.change(screen.getByTestId('word-field'), { target: { value: 'Lofoten' } });
    fireEvent.click(screen.getByTestId('word-add'));
    await act(settle);
    expect(notified.map(([k]) => k)).toEqual(['kvisl_common.saveFailed']);
    expect((screen.getByTestId('word-field') as HTMLInputElement).value).toBe('Lofoten');
    expect(reads).toEqual([]);
  });
});
