import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { backend, settle } from '../../testing/fakeBackend';
import { i18n } from '../../theme/i18n';

vi.mock('../../theme/ipc', async () => (await import('../../testing/fakeBackend')).ipcMock);
vi.mock('../../lib/notify', () => ({ notifyError: vi.fn(), notifySuccess: vi.fn(), notifyInfo: vi.fn(), notifyPlain: vi.fn() }));

import { Koblinger } from '../Koblinger';
import type { McpStatus } from '../../theme/bindings/types.gen';

const t = (k: string, o?: Record<string, unknown>): string => String(i18n.t(k, o as never));

const off: McpStatus = {
  synk: false, synk_transkript: false, url: 'https://mcp.brattelidan.no/u/abc', lokal: false, claude_desktop: 'ingen', claude_code: 'claude mcp add kvisla',
  synk_info: { sist: null, antall: 0, feil: null },
};

function seed(status: McpStatus) {
  backend.answer('kvisl_kalender_status', { ok: { tilkoblet: false, tilgjengelig: [] } });
  backend.answer('kvisl_auth_status', { ok: { signed_in: true, email: 'kari@example.no', provider: 'google' } });
  let current = { ...status };
  backend.answer('kvisl_mcp_status', () => current);
  backend.answer('kvisl_mcp_set_synk', (a) => (current = { ...current, synk: a.synk === true, synk_transkript: a.transkript === true }));
  backend.answer('plugin:opener|open_url', { ok: null });
  backend.answer('kvisl_copy', { ok: null });
}

beforeEach(() => backend.reset());
afterEach(cleanup);

describe('the assistants group', () => {
  it('turns sync on before opening the connector page, then offers to open it again', async () => {
    seed(off);
    render(<Koblinger openAccount={() => {}} />);
    await act(settle);
    fireEvent.click(screen.getByRole('button', { name: t('kvisl_mcp.kobleClaude') }));
    await act(settle);
    expect(backend.callsOf('kvisl_mcp_set_synk')).toEqual([{ synk: true, transkript: false }]);
    const opened = backend.callsOf('plugin:opener|open_url').map((a) => String(a.url));
    expect(opened).toHaveLength(1);
    expect(new URL(opened[0]).searchParams.get('connectorUrl')).toBe(off.url);
    expect(new URL(opened[0]).searchParams.get('modal')).toBe('add-custom-connector');
    expect(screen.getByRole('button', { name: t('kvisl_mcp.apneIgjen') })).toBeTruthy();
    expect(screen.getByText(t('kvisl_mcp.claudeNeste'))).toBeTruthy();
    // With sync on, the address of the product's domain shows.
    expect(screen.getByTestId('mcp-address').textContent).toContain(off.url);
  });

  it('shows a change that failed by its error code and asks before turning off a used sync', async () => {
    // A minute ago, but never before midnight: a run just after midnight must still see "today".
    const midnight = new Date().setHours(0, 0, 0, 0);
    seed({ ...off, synk: true, lokal: true, synk_info: { sist: Math.max(midnight, Date.now() - 60_000), antall: 4, feil: null } });
    backend.fail('kvisl_mcp_koble_claude', 'lag_claude_fila');
    render(<Koblinger openAccount={() => {}} />);
    await act(settle);
    fireEvent.click(screen.getByRole('button', { name: t('kvisl_mcp.kobleApp') }));
    await act(settle);
    expect(screen.getByTestId('mcp-error').textContent).toBe(t('kvisl_mcp.feil.lag_claude_fila'));
    expect(screen.getByTestId('mcp-address').textContent).toMatch(/Synket i dag kl\. \d\d:\d\d, 4 tekster/);

    // A write error's reason shows after its text.
    backend.fail('kvisl_mcp_koble_claude', 'skrivefeil: /home/kari/.config/Claude/claude_desktop_config.json is a link to /gone, which does not exist');
    fireEvent.click(screen.getByRole('button', { name: t('kvisl_mcp.kobleApp') }));
    await act(settle);
    expect(screen.getByTestId('mcp-error').textContent).toBe(
      t('kvisl_mcp.feil.skrivefeil') + ' (/home/kari/.config/Claude/claude_desktop_config.json is a link to /gone, which does not exist)',
    );

    fireEvent.click(screen.getByRole('switch', { name: t('kvisl_mcp.synk') }));
    expect(screen.getByText(t('kvisl_mcp.synkAvSporsmal'))).toBeTruthy();
    expect(backend.called('kvisl_mcp_set_synk')).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: t('kvisl_mcp.synkAv') }));
    await act(settle);
    expect(backend.callsOf('kvisl_mcp_set_synk')).toEqual([{ synk: false, transkript: false }]);
  });
});
