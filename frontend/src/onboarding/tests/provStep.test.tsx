import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../../testing/fakeBackend';
import { i18n } from '../../theme/i18n';
import { KEY_HINT_MS, LOADING_ASK_MS, Prov } from '../steps/Prov';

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

  // The question's answer and the load's events come by two roads, in either order.
  it('an answer asked before the load ended does not bring the loading text back', async () => {
    let answer: (v: boolean) => void = () => undefined;
    backend.on('is_model_loading', () => new Promise<boolean>((r) => (answer = r)));
    render(<Prov onNext={vi.fn()} onBack={vi.fn()} />);
    await flush(10);
    act(() => backend.emit('model-state-changed', { event_type: 'loading_completed' }));
    answer(true);
    await flush(10);
    expect(document.body.textContent).not.toContain(t('kvisl_onboarding.try.modelLoading'));
    // A load that starts later still shows.
    act(() => backend.emit('model-state-changed', { event_type: 'loading_started' }));
    expect(document.body.textContent).toContain(t('kvisl_onboarding.try.modelLoading'));
  });

  it('an end of the load that no event brought is found by asking again', async () => {
    backend.on('is_model_loading', true);
    render(<Prov onNext={vi.fn()} onBack={vi.fn()} />);
    await flush(10);
    expect(document.body.textContent).toContain(t('kvisl_onboarding.try.modelLoading'));
    backend.on('is_model_loading', false);
    await flush(LOADING_ASK_MS);
    expect(document.body.textContent).not.toContain(t('kvisl_onboarding.try.modelLoading'));
    const asked = backend.called('is_model_loading').length;
    await flush(5 * LOADING_ASK_MS);
    expect(backend.called('is_model_loading')).toHaveLength(asked);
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
