import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../../testing/fakeBackend';
import { i18n } from '../../theme/i18n';
import { MoveDialog } from '../MoveDialog';
import { NewsletterCard, ShortcutNotice } from '../Notices';

vi.mock('../../theme/ipc', async () => (await import('../../testing/fakeBackend')).ipcMock);

const t = (k: string, o?: Record<string, unknown>): string => String(i18n.t(k, o as never));

async function flush(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

beforeEach(() => {
  backend.reset();
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const secure = { enabled: true, sustained: true, culprit_pid: 7, culprit_name: 'Passordbok', fallback_active: false, covered_bindings: [], degraded_bindings: [], uncovered_bindings: [], recorder_blocked: false };

describe('shortcut notice', () => {
  it.each([
    ['two bindings blocked by a named program', { uncovered_bindings: ['transcribe'], degraded_bindings: ['cancel', 'transcribe'] }, t('secureInput.blockedWithCulprit', { name: 'Passordbok', count: 2 })],
    ['a binding blocked by an unknown program', { culprit_name: null, uncovered_bindings: ['transcribe'] }, t('secureInput.blockedNoCulprit', { count: 1 })],
    ['only the key recorder blocked', { sustained: false, recorder_blocked: true }, t('secureInput.recorderBlockedWithCulprit', { name: 'Passordbok' })],
    ['nothing affected', {}, null],
    ['bindings affected but not for long', { sustained: false, uncovered_bindings: ['transcribe'] }, null],
  ])('%s', async (_, patch, text) => {
    backend.on('get_secure_input_status', { ...secure, ...patch });
    const { container } = render(<ShortcutNotice />);
    await flush();
    if (text === null) expect(container.textContent).toBe('');
    else {
      expect(screen.getByText(text)).toBeTruthy();
      fireEvent.click(screen.getByText(t('secureInput.dismiss')));
      expect(container.textContent).toBe('');
    }
  });

  it('shows nothing when the status cannot be read', async () => {
    const { container } = render(<ShortcutNotice />);
    await flush();
    expect(container.textContent).toBe('');
  });
});

describe('newsletter question', () => {
  it('asks 15 s after sign-in and sends the answer', async () => {
    backend.on('kvisl_nyheter', { vis: true, sporsmal: true }).on('kvisl_epost_samtykke', null);
    render(<NewsletterCard signedIn />);
    await flush(14_999);
    expect(backend.callsOf('kvisl_nyheter')).toHaveLength(0);
    await flush(1);
    fireEvent.click(screen.getByText(t('kvisl_konto.nyheter.ja')));
    await flush();
    expect(backend.callsOf('kvisl_epost_samtykke')).toEqual([{ svar: 'ja', kilde: 'sporsmal' }]);
    expect(screen.queryByText(t('kvisl_konto.nyheter.tittel'))).toBeNull();
  });

  it('never asks a signed-out user', async () => {
    render(<NewsletterCard signedIn={false} />);
    await flush(30_000);
    expect(backend.callsOf('kvisl_nyheter')).toHaveLength(0);
  });
});

describe('move dialog', () => {
  it('stays closed unless the app runs from outside Programs, or when the status is missing', async () => {
    backend.on('kvisl_flytt_status', false);
    const first = render(<MoveDialog />);
    await flush();
    expect(first.container.textContent).toBe('');
    first.unmount();
    backend.reset();
    const second = render(<MoveDialog />);
    await flush();
    expect(second.container.textContent).toBe('');
  });

  it('shows the failure with an OK that closes, and Escape closes only then', async () => {
    backend.on('kvisl_flytt_status', true).fail('kvisl_flytt_til_programmer', 'denied');
    render(<MoveDialog />);
    await flush();
    const dialog = screen.getByRole('alertdialog');
    fireEvent.keyDown(dialog, { key: 'Escape' });
    expect(screen.queryByRole('alertdialog')).not.toBeNull();
    fireEvent.click(screen.getByText(t('kvisl_flytt.move')));
    await flush();
    expect(screen.getByText(t('kvisl_flytt.failed'))).toBeTruthy();
    fireEvent.keyDown(screen.getByRole('alertdialog'), { key: 'Escape' });
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('closes itself 8 s after a successful move', async () => {
    backend.on('kvisl_flytt_status', true).on('kvisl_flytt_til_programmer', null);
    render(<MoveDialog />);
    await flush();
    fireEvent.click(screen.getByText(t('kvisl_flytt.move')));
    await flush();
    expect(screen.getByText(t('kvisl_flytt.moving'))).toBeTruthy();
    await flush(7_999);
    expect(screen.queryByRole('alertdialog')).not.toBeNull();
    await flush(1);
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });
});
