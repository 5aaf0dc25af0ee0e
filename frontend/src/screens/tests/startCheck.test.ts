// @vitest-environment node

import { beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../../testing/fakeBackend';
import { runStartCheck } from '../startCheck';
import { forgetStartSettings } from '../../theme/startSettings';

vi.mock('../../theme/ipc', async () => (await import('../../testing/fakeBackend')).ipcMock);

const retiredModel = { id: 'moonshine-base', name: 'Moonshine Base', size_mb: 55, replacement_repo: 'moonshine-base-gguf' };
const denied = { supported: true, overall_access: 'denied' };
const allowed = { supported: true, overall_access: 'allowed' };

beforeEach(() => {
  backend.reset();
  // Each case is a page load of its own.
  forgetStartSettings();
  backend.on('show_main_window_command', null);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

describe('start check', () => {
  it.each([
    ['settings cannot be read', null, [], allowed, 'flow'],
    ['onboarding not completed', { onboarding_completed: false }, [], allowed, 'flow'],
    ['all in order', { onboarding_completed: true, selected_model: 'x' }, [retiredModel], allowed, 'done'],
    ['a retired model in use', { onboarding_completed: true, selected_model: 'moonshine-base' }, [retiredModel], allowed, 'migration'],
    ['microphone denied', { onboarding_completed: true, selected_model: 'moonshine-base' }, [retiredModel], denied, 'permissions'],
    ['microphone denied but unsupported', { onboarding_completed: true }, [], { supported: false, overall_access: 'denied' }, 'done'],
  ])('%s gives %s', async (_, settings, retired, mic, state) => {
    if (settings) backend.on('get_app_settings', settings);
    else backend.fail('get_app_settings', 'broken');
    backend.on('get_retired_models', retired).on('get_windows_microphone_permission_status', mic);
    const result = await runStartCheck('windows');
    expect(result.state).toBe(state);
    // The window comes forward before a permission or migration screen, and only then.
    expect(backend.callsOf('show_main_window_command').length > 0).toBe(state === 'permissions' || state === 'migration');
  });

  it('keeps the in-use retired model for after the permission screen', async () => {
    backend.on('get_app_settings', { onboarding_completed: true, selected_model: 'moonshine-base' });
    backend.on('get_retired_models', [retiredModel]).on('get_windows_microphone_permission_status', denied);
    expect(await runStartCheck('windows')).toEqual({ state: 'permissions', retiredInUse: retiredModel, missing: 1 });
  });

  it('goes on when the microphone check or the window fails', async () => {
    backend.on('get_app_settings', { onboarding_completed: true, selected_model: 'moonshine-base' }).on('get_retired_models', [retiredModel]);
    backend.fail('get_windows_microphone_permission_status', 'x').fail('show_main_window_command', 'no window');
    expect((await runStartCheck('windows')).state).toBe('migration');
  });
});
