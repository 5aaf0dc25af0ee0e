import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { backend, settle } from '../../testing/fakeBackend';
import { i18n } from '../../theme/i18n';
import { notifyError } from '../../lib/notify';
import { Ferdig } from '../steps/Ferdig';

vi.mock('../../theme/ipc', async () => (await import('../../testing/fakeBackend')).ipcMock);
vi.mock('../../lib/notify', () => ({ notifyError: vi.fn(), notifySuccess: vi.fn(), notifyInfo: vi.fn(), notifyPlain: vi.fn() }));

const t = (k: string): string => String(i18n.t(k));

beforeEach(() => {
  backend.reset();
  vi.mocked(notifyError).mockClear();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  document.documentElement.dataset.platform = 'windows';
  localStorage.setItem('kvisla.oppsettSteg', 'ferdig');
  backend.on('get_app_settings', { onboarding_completed: true }).on('change_autostart_setting', null);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function openTwice(atLogin: boolean) {
  const onComplete = vi.fn();
  render(<Ferdig atLogin={atLogin} onAtLogin={vi.fn()} onBack={vi.fn()} onComplete={onComplete} />);
  const button = screen.getByRole('button', { name: t('kvisl_onboarding.done.open') });
  await act(async () => {
    fireEvent.click(button);
    fireEvent.click(button);
    await settle();
  });
  return onComplete;
}

describe('done step', () => {
  it('opens once: the switch, then the completion, the stored step cleared and the settings read', async () => {
    backend.on('complete_onboarding', null);
    const onComplete = await openTwice(false);
    expect(backend.calls.map((c) => c.command)).toEqual(['change_autostart_setting', 'complete_onboarding', 'get_app_settings']);
    expect(backend.callsOf('change_autostart_setting')).toEqual([{ enabled: false }]);
    expect(localStorage.getItem('kvisla.oppsettSteg')).toBeNull();
    expect(notifyError).not.toHaveBeenCalled();
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it('a failed completion keeps the stored step and says the save failed', async () => {
    backend.fail('complete_onboarding', 'disk full');
    const onComplete = await openTwice(true);
    expect(backend.callsOf('change_autostart_setting')).toEqual([{ enabled: true }]);
    expect(localStorage.getItem('kvisla.oppsettSteg')).toBe('ferdig');
    expect(notifyError).toHaveBeenCalledWith('kvisl_common.saveFailed');
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it('a failed switch still completes, and says the save failed', async () => {
    backend.fail('change_autostart_setting', 'no').on('complete_onboarding', null);
    await openTwice(true);
    expect(backend.called('complete_onboarding')).toHaveLength(1);
    expect(localStorage.getItem('kvisla.oppsettSteg')).toBeNull();
    expect(notifyError).toHaveBeenCalledWith('kvisl_common.saveFailed');
  });
});
