// The main window's start check: which screen comes first, before the shell.
import type { RetiredModel } from './migration';
import type { Platform } from '../lib/platform';
import type { AppSettings, WindowsMicrophonePermissionStatus } from '../theme/bindings/types.gen';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';
import { startSettings } from '../theme/startSettings';

export type RootState = 'flow' | 'permissions' | 'migration' | 'replaceModel' | 'done';

export interface StartCheck {
  state: RootState;
  // The retired model that is selected now, which the migration screen replaces.
  retiredInUse: RetiredModel | null;
  // How many permissions the re-grant screen asks for.
  missing: number;
}

export type MicrophoneStatus = WindowsMicrophonePermissionStatus;

export function microphoneDenied(status: MicrophoneStatus | null | undefined): boolean {
  return !!status && status.supported === true && status.overall_access === 'denied';
}

async function showMainWindow(why: string): Promise<void> {
  try {
    await unwrap(commands.showMainWindowCommand());
  } catch (failure) {
    console.error(why, failure);
  }
}

// After the permissions (granted or skipped): the migration when a retired model is in use.
export async function afterPermissions(retiredInUse: RetiredModel | null): Promise<RootState> {
  if (!retiredInUse) return 'done';
  await showMainWindow('Failed to show main window for permission onboarding:');
  return 'migration';
}

export async function runStartCheck(platform: Platform): Promise<StartCheck> {
  let settings: AppSettings | null;
  try {
    settings = await startSettings();
  } catch (failure) {
    console.error('Failed to check onboarding status:', failure);
    return { state: 'flow', retiredInUse: null, missing: 0 };
  }
  if (settings?.onboarding_completed !== true) return { state: 'flow', retiredInUse: null, missing: 0 };

  let retiredInUse: RetiredModel | null = null;
  try {
    const retired = await commands.getRetiredModels();
    const selected = settings.selected_model ?? '';
    retiredInUse = (Array.isArray(retired) ? retired : []).find((r) => r.id === selected) ?? null;
  } catch (failure) {
    console.error('Failed to list retired models:', failure);
  }

  if (platform === 'windows') {
    try {
      const status = await commands.getWindowsMicrophonePermissionStatus();
      if (microphoneDenied(status)) {
        await showMainWindow('Failed to show main window for permission onboarding:');
        return { state: 'permissions', retiredInUse, missing: 1 };
      }
    } catch (failure) {
      console.error('Failed to check Windows microphone permissions:', failure);
    }
  }
  return { state: await afterPermissions(retiredInUse), retiredInUse, missing: 0 };
}
