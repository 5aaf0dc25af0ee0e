import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../../testing/fakeBackend';
import { i18n } from '../../theme/i18n';
import { KEY_HINT_MS, Prov } from '../steps/Prov';

vi.mock('../../theme/ipc', async () => (await import('../../testing/fakeBackend')).ipcMock);
vi.mock('../../lib/notify', () => ({ notifyError: vi.fn(), notifySuccess: vi.fn(), notifyInfo: vi.fn(), notifyPlain: vi.fn() }));

const t = (k: string): string => String(i18n.t(k));
const status = () => document.querySelector('.ob-try-status')?.getAttribute('data-kind') ?? null;

async function flush(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  backend.reset();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  document.documentElement.dataset.platform = 'windows';
  backend
    .on('is_model_loading', false)
    .on('initialize_input_simulation', null)
    .on('initialize_shortcuts', null)
    .on('get_available_microphones', [{ index: 0, name: 'Default', is_default: true }]);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('try step', () => {
  it('shows the key hint after 10 s without a recording', async () => {
    render(<Prov onNext={vi.fn()} onBack={vi.fn()} />);
    await flush(KEY_HINT_MS - 1);
    expect(status()).toBeNull();
    await flush(1);
    expect(status()).toBe('hint');
    expect(KEY_HINT_MS).toBe(10_000);
  });

  it('no key hint once a recording has started', async () => {
    render(<Prov onNext={vi.fn()} onBack={vi.fn()} />);
    await flush(2_000);
    act(() => backend.emit('recording-state-event', { phase: 'started' }));
    expect(status()).toBe('listening');
    act(() => backend.emit('recording-state-event', { phase: 'cancelled' }));
    await flush(KEY_HINT_MS);
    expect(status()).toBeNull();
  });

  it('no fn-key hint while the command is missing', async () => {
    render(<Prov onNext={vi.fn()} onBack={vi.fn()} />);
    await flush(10);
    expect(backend.called('kvisl_fn_key_status')).toHaveLength(1);
    expect(document.querySelector('.ob-hint')).toBeNull();
  });

  it('the fn-key hint while the back end says it is needed', async () => {
    backend.on('kvisl_fn_key_status', { needs_hint: true }).on('kvisl_open_keyboard_settings', null);
    render(<Prov onNext={vi.fn()} onBack={vi.fn()} />);
    await flush(10);
    expect(document.querySelector('.ob-hint')?.textContent).toContain(t('kvisl_common.fnHint.title'));
  });
});
