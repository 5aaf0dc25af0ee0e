import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { backend, settle } from '../../testing/fakeBackend';

vi.mock('../../theme/ipc', async () => {
  const { ipcMock } = await import('../../testing/fakeBackend');
  return ipcMock;
});

import { useCalendar } from '../../services/calendar';
import { CalendarBlock } from '../CalendarBlock';

function Block({ compact }: { compact?: boolean }) {
  return <CalendarBlock calendar={useCalendar(3)} compact={compact} />;
}

beforeEach(() => backend.reset());
afterEach(cleanup);

describe('the calendar connection block', () => {
  it('offers the providers, waits with a cancel, and shows a failure with its help link', async () => {
    backend.answer('kvisl_kalender_status', { ok: { tilkoblet: false, tilgjengelig: ['microsoft', 'google'], utlopt: true } });
    let refuse: (e: unknown) => void = () => {};
    backend.answer('kvisl_kalender_koble_til', () => new Promise((_, reject) => (refuse = reject)));
    backend.answer('kvisl_kalender_avbryt', { ok: null });
    render(<Block compact />);
    await act(settle);
    expect(screen.getByText('Kalendertilkoblingen har gått ut. Koble til på nytt.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Koble til Outlook' }));
    await act(settle);
    expect(backend.callsOf('kvisl_kalender_koble_til')).toEqual([{ leverandor: 'microsoft' }]);
    expect(screen.getByText('Venter på nettleseren …')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Avbryt' }));
    expect(backend.called('kvisl_kalender_avbryt')).toHaveLength(1);
    await act(async () => {
      refuse('network');
      await settle();
    });
    expect(screen.getByRole('alert').textContent).toContain('Fikk ikke kontakt');
    expect(screen.getByRole('button', { name: 'Se driftsstatus' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Koble til Google Kalender' })).toBeTruthy();
  });

  it('names the connected account and disconnects', async () => {
    backend.answer('kvisl_kalender_status', { ok: { tilkoblet: true, leverandor: 'google', epost: 'kari@example.no', tilgjengelig: ['google'] } });
    backend.answer('kvisl_kalender_kommende', { ok: [] });
    backend.answer('kvisl_kalender_koble_fra', { ok: { tilkoblet: false, tilgjengelig: ['google'] } });
    render(<Block />);
    await act(settle);
    expect(screen.getByText('kari@example.no')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Koble fra' }));
    await act(settle);
    expect(screen.getByText('Ingen kalender koblet til.')).toBeTruthy();
  });
});
