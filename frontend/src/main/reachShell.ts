// What happens the first time per page load that the user reaches the main shell: the frame is
// remembered for the next start, and input simulation and the shortcuts start (none is active
// before this).
import { useSettingsStore } from '../stores/settingsStore';
import { storageKeys } from './storageKeys';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

let reached = false;

export function reachShell(): void {
  if (reached) return;
  reached = true;
  try {
    localStorage.setItem(storageKeys.bootFrameApp, '1');
  } catch {
    // Without storage the next start shows the onboarding frame first; nothing else changes.
  }
  void Promise.all([unwrap(commands.initializeInputSimulation()), unwrap(commands.initializeShortcuts())]).catch((error) =>
    console.error('Failed to initialize:', error),
  );
  const settings = useSettingsStore.getState();
  void settings.refreshAudioDevices();
  void settings.refreshOutputDevices();
}

// The frame shown while the start check runs: a returning user sees the app frame at once.
export function bootFrameClass(): string {
  try {
    return localStorage.getItem(storageKeys.bootFrameApp) === '1' ? 'kvisla m-window' : 'kvisla mo';
  } catch {
    return 'kvisla mo';
  }
}
