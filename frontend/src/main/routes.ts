// The main shell's pages and the hash routes that select them ("#/<id>", settings sections
// "#/innstillinger/<section>").
import { useEffect, useState } from 'react';

export const routeIds = ['hjem', 'moter', 'notater', 'vovediz', 'ordliste', 'stil', 'innstillinger'] as const;
export type RouteId = (typeof routeIds)[number] | 'avansert';

export const settingsSections = ['snakk', 'personvern', 'konto', 'koblinger', 'generelt'] as const;
export type SettingsSection = (typeof settingsSections)[number];

// The sidebar's items in order; the advanced page only in debug mode.
export function visibleRoutes(debugMode: boolean): RouteId[] {
  return debugMode ? [...routeIds, 'avansert'] : [...routeIds];
}

// The first segment after "#/" (or "#"); unknown ids, and the advanced page outside debug
// mode, fall back to home.
export function routeFromHash(hash: string, debugMode: boolean): RouteId {
  const path = hash.startsWith('#/') ? hash.slice(2) : hash.startsWith('#') ? hash.slice(1) : hash;
  const first = path.split('/')[0];
  if (first === 'avansert') return debugMode ? 'avansert' : 'hjem';
  return (routeIds as readonly string[]).includes(first) ? (first as RouteId) : 'hjem';
}

// The settings section in the hash, when the settings page is shown with one.
export function sectionFromHash(hash: string): SettingsSection | null {
  const m = /^#\/?innstillinger\/([^/?#]+)/.exec(hash);
  return m && (settingsSections as readonly string[]).includes(m[1]) ? (m[1] as SettingsSection) : null;
}

const routeEvent = 'kvisla-route';

// Choosing a page replaces the history entry, so Back does not walk through the sidebar.
export function navigate(id: RouteId): void {
  try {
    history.replaceState(history.state, '', '#/' + id);
  } catch {
    location.hash = '#/' + id;
    return;
  }
  window.dispatchEvent(new Event(routeEvent));
}

export function openSettingsSection(section: SettingsSection): void {
  const hash = '#/innstillinger/' + section;
  try {
    history.replaceState(history.state, '', hash);
    window.dispatchEvent(new HashChangeEvent('hashchange'));
  } catch {
    location.hash = hash;
  }
}

export function useRoute(debugMode: boolean): RouteId {
  const [hash, setHash] = useState(() => location.hash);
  useEffect(() => {
    const reread = () => setHash(location.hash);
    window.addEventListener('hashchange', reread);
    window.addEventListener(routeEvent, reread);
    return () => {
      window.removeEventListener('hashchange', reread);
      window.removeEventListener(routeEvent, reread);
    };
  }, []);
  return routeFromHash(hash, debugMode);
}
