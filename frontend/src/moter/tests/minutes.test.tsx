import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';

vi.mock('../../theme/ipc', async () => {
  const { ipcMock } = await import('../../testing/fakeBackend');
  return ipcMock;
});
vi.mock('../../lib/notify', () => ({ notifyError: vi.fn(), notifySuccess: vi.fn(), notifyInfo: vi.fn(), notifyPlain: vi.fn() }));

import { backend, settle } from '../../testing/fakeBackend';
import { notifyError } from '../../lib/notify';
import { Minutes } from '../Minutes';
import type { MoteDetalj, MoteInfo, MoteStatus, Referat } from '../types';

afterEach(() => {
  cleanup();
  backend.reset();
  vi.mocked(notifyError).mockClear();
});

const info = (more: Partial<MoteInfo> = {}): MoteInfo => ({
  systemlyd: false, modell: true, modell_bytes: 0, modell_laster: false, behold_lyd: false,
  andre_talere: false, referat_claude: false, claude_nokkel: false, claude_tillatt: false, sky: false, ...more,
});

function detail(status: MoteStatus, more: Partial<MoteDetalj['meta']> = {}, referat: Partial<Referat> | null = null): MoteDetalj {
  return {
    meta: { id: '20270111-090000-aa11', tittel: 'Møte', startet: 0, varighet_s: 120, status, ...more },
    // Only the minutes' keys the tab reads; the rest stays out of the fixture.
    referat: referat as Referat | null, kopi: '', markdown: '', notater: '', transkript: [], talere: [], lesetid_min: 0, tilbakemelding: null,
  };
}

function show(d: MoteDetalj, i: MoteInfo = info()) {
  render(<Minutes detail={d} info={i} recording={false} speakers={[]} known={[]} summaryShown={false} onJump={() => {}} onPick={() => {}} onRetried={() => {}} />);
}

describe('the minutes tab by the meeting state', () => {
  it.each([
    ['stille', {}, 'Opptaket var stille hele tiden.', false],
    ['ingen_tale', {}, 'Kvisla fant ingen tale i opptaket.', true],
    ['ingen_tale', { lyd_slettet: true }, 'Kvisla fant ingen tale i opptaket.', false],
    ['noe_nytt', {}, 'Referatet kunne ikke lages.', true],
    ['lagring', {}, 'Fikk ikke lagret opptaket. Sjekk at det er plass på disken.', true],
  ])('failed with %s %j', (feil, more, text, retry) => {
    show(detail({ steg: 'feilet', feil }, more));
    expect(screen.getByTestId('failure').textContent).toContain(text);
    expect(screen.queryByTestId('retry') !== null).toBe(retry);
  });

  it.each([
    ['lagring', 'kvisl_moter.errors.lagring'],
    ['ugyldig', 'kvisl_moter.errors.referat_feil'],
  ])('a retry refused with %s says why', async (code, key) => {
    backend.answer('kvisl_mote_retry', { err: code });
    let retried = 0;
    render(<Minutes detail={detail({ steg: 'feilet', feil: 'lagring' })} info={info()} recording={false} speakers={[]} known={[]} summaryShown={false} onJump={() => {}} onPick={() => {}} onRetried={() => retried++} />);
    fireEvent.click(screen.getByTestId('retry'));
    await settle();
    expect(backend.callsOf('kvisl_mote_retry')).toEqual([{ id: '20270111-090000-aa11' }]);
    expect(vi.mocked(notifyError).mock.calls).toEqual([[key]]);
    expect(retried).toBe(1);
  });

  it('a meeting too short for minutes says so, without help or retry', () => {
    show(detail({ steg: 'feilet', feil: 'for_kort' }));
    expect(screen.getByText('Møtet var for kort til å lage et referat.')).toBeTruthy();
    expect(screen.queryByTestId('retry')).toBeNull();
  });

  it('"ingen_modell" without any way to write minutes: a disabled retry and the way to the style page', () => {
    show(detail({ steg: 'feilet', feil: 'ingen_modell' }), info({ modell: false, modell_bytes: 0 }));
    expect((screen.getByTestId('retry') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole('button', { name: 'Velg modell under Stil' })).toBeTruthy();
  });

  it('waiting for the account offers the sign-in; a transcription in work shows its share', () => {
    show(detail({ steg: 'venter', grunn: 'konto' }));
    expect(screen.getByRole('button', { name: 'Logg inn' })).toBeTruthy();
    cleanup();
    show(detail({ steg: 'skriver', prosent: 40 }));
    expect(screen.getByTestId('minutes-wait').textContent).toContain('Transkriberer 40 %');
  });

  it('empty minutes say so; at least one minute of reading', () => {
    show(detail({ steg: 'ferdig' }, {}, { kort: '', seksjoner: [], besluttet: [], apne: [], neste_steg: [] }));
    expect(screen.getByText('1 min lesetid')).toBeTruthy();
    expect(screen.getByText('Referatet ble tomt. Det ble ikke sagt nok til å lage punkter.')).toBeTruthy();
  });
});
