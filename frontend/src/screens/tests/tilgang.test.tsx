import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../../testing/fakeBackend';
import { i18n } from '../../theme/i18n';
import { notifyError } from '../../lib/notify';
import { KvislaPermissions } from '../KvislaPermissions';

vi.mock('../../theme/ipc', async () => (await import('../../testing/fakeBackend')).ipcMock);
vi.mock('../../lib/notify', () => ({ notifyError: vi.fn(), notifySuccess: vi.fn(), notifyInfo: vi.fn(), notifyPlain: vi.fn() }));

const denied = { supported: true, overall_access: 'denied' };
const allowed = { supported: true, overall_access: 'allowed' };
const realMic = [{ index: '0', name: 'USB-mikrofon' }];
const t = (k: string, o?: Record<string, unknown>): string => String(i18n.t(k, o as never));

async function flush(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function mount(onDone = vi.fn()) {
  render(<KvislaPermissions missing={1} onDone={onDone} permissionOptions={{ platform: 'windows' }} />);
  return onDone;
}

beforeEach(() => {
  backend.reset();
  vi.clearAllMocks();
  vi.useFakeTimers();
  document.documentElement.dataset.platform = 'windows';
  backend.on('open_microphone_privacy_settings', null).on('show_main_window_command', null).on('get_available_microphones', realMic);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('first check', () => {
  it.each([
    ['supported false counts as granted', { supported: false, overall_access: 'denied' }, true],
    ['denied', denied, false],
    ['allowed', allowed, true],
    ['a failing check counts as granted', undefined, true],
  ])('%s', async (_, status, granted) => {
    if (status) backend.on('get_windows_microphone_permission_status', status);
    else backend.fail('get_windows_microphone_permission_status', 'boom');
    mount();
    await flush();
    expect(screen.queryByText(t('kvisl_onboarding.access.ready')) !== null).toBe(granted);
    expect(screen.queryByText(t('kvisl_onboarding.access.micButton')) !== null).toBe(!granted);
  });
});

describe('waiting for access', () => {
  it('sees access within a second, brings the window forward and moves on 700 ms later', async () => {
    let status = denied;
    backend.on('get_windows_microphone_permission_status', () => status);
    const onDone = mount();
    await flush();
    expect(screen.getByText(t('kvisl_onboarding.access.leadAgain', { count: 1 }))).toBeTruthy();
    fireEvent.click(screen.getByText(t('kvisl_onboarding.access.micButton')));
    await flush();
    expect(screen.getByText(t('kvisl_onboarding.access.micWaitingSettingsPc'))).toBeTruthy();
    // The skip is there once the settings were opened.
    expect(screen.getByText(t('kvisl_onboarding.skip'))).toBeTruthy();
    status = allowed;
    await flush(1_000);
    expect(screen.getByText(t('kvisl_onboarding.access.ready'))).toBeTruthy();
    expect(backend.callsOf('show_main_window_command')).toHaveLength(1);
    await flush(699);
    expect(onDone).not.toHaveBeenCalled();
    await flush(1);
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  it('stops polling after three failures in a row with one notification', async () => {
    let calls = 0;
    backend.on('get_windows_microphone_permission_status', () => (++calls === 1 ? denied : Promise.reject('boom')));
    mount();
    await flush();
    fireEvent.click(screen.getByText(t('kvisl_onboarding.access.micButton')));
    await flush(10_000);
    expect(vi.mocked(notifyError).mock.calls).toEqual([['onboarding.permissions.errors.checkFailed']]);
    // The first check plus three polls; the focus recheck after 15 s does not run without focus.
    expect(calls).toBe(4);
  });

  it('tells the user when the settings could not be opened', async () => {
    backend.on('get_windows_microphone_permission_status', denied).fail('open_microphone_privacy_settings', 'no opener');
    mount();
    await flush();
    fireEvent.click(screen.getByText(t('kvisl_onboarding.access.micButton')));
    await flush();
    expect(vi.mocked(notifyError).mock.calls).toEqual([['onboarding.permissions.errors.requestFailed']]);
  });

  it('rechecks when the window gets the focus back', async () => {
    let status = denied;
    backend.on('get_windows_microphone_permission_status', () => status);
    mount();
    await flush();
    fireEvent.click(screen.getByText(t('kvisl_onboarding.access.micButton')));
    await flush();
    status = allowed;
    await act(async () => {
      window.dispatchEvent(new Event('focus'));
    });
    await flush();
    expect(screen.getByText(t('kvisl_onboarding.access.ready'))).toBeTruthy();
  });
});

describe('no microphone', () => {
  it('shows the no-microphone text with only Default devices, does not advance, and notices a device within 2 s', async () => {
    let status = denied;
    let devices: unknown[] = [{ index: 'default', name: 'Default' }];
    backend.on('get_windows_microphone_permission_status', () => status).on('get_available_microphones', () => devices);
    const onDone = mount();
    await flush();
    fireEvent.click(screen.getByText(t('kvisl_onboarding.access.micButton')));
    status = allowed;
    await flush(1_000);
    expect(screen.getByText(t('kvisl_onboarding.access.noMic'))).toBeTruthy();
    await flush(1_500);
    expect(onDone).not.toHaveBeenCalled();
    devices = [{ index: 'default', name: 'Default' }, ...realMic];
    await flush(2_000);
    expect(screen.queryByText(t('kvisl_onboarding.access.noMic'))).toBeNull();
    await flush(700);
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  it('never moves on by itself for a user who had access from the start', async () => {
    backend.on('get_windows_microphone_permission_status', allowed);
    const onDone = mount();
    await flush(5_000);
    expect(onDone).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText(t('kvisl_onboarding.continue')));
    expect(onDone).toHaveBeenCalledTimes(1);
  });
});
