import { useEffect } from 'react';
import { useSettingsStore } from '../stores/settingsStore';
import { Notifications, useBackEndNotifications } from './notifications';
import { reachShell } from './reachShell';
import { Shell } from './Shell';

// The root screen. The start check (onboarding, permissions, model migration) decides what shows
// before the shell; until it is in place the shell shows directly.
export function Root() {
  useBackEndNotifications();
  useEffect(() => {
    void useSettingsStore.getState().initialize();
    reachShell();
  }, []);
  return (
    <>
      <Shell />
      <Notifications />
    </>
  );
}
