// The pages other than home are chunks of their own, fetched in the background soon after the
// shell appears so that the first paint carries only the shell and home.
import { useEffect, useState, type ComponentType } from 'react';
import type { RouteId } from './routes';
import Hjem from './pages/Hjem';

type PageModule = { default: ComponentType };

const loaders: Record<Exclude<RouteId, 'hjem'>, () => Promise<PageModule>> = {
  moter: () => import('./pages/Moter'),
  notater: () => import('./pages/Notater'),
  vovediz: () => import('./pages/Vovediz'),
  ordliste: () => import('./pages/Ordliste'),
  stil: () => import('./pages/Stil'),
  innstillinger: () => import('./pages/Innstillinger'),
  avansert: () => import('./pages/AdvancedSettings'),
};

export const backgroundPages: RouteId[] = ['vovediz', 'ordliste', 'stil', 'innstillinger', 'moter', 'notater'];
export const backgroundDelayMs = 800;

const loaded = new Map<RouteId, ComponentType>([['hjem', Hjem]]);
const pending = new Map<RouteId, Promise<ComponentType>>();

export function loadPage(id: RouteId): Promise<ComponentType> {
  const done = loaded.get(id);
  if (done) return Promise.resolve(done);
  let promise = pending.get(id);
  if (!promise) {
    promise = loaders[id as Exclude<RouteId, 'hjem'>]().then((m) => {
      loaded.set(id, m.default);
      return m.default;
    });
    // A failed fetch may be retried by the next visit.
    promise.catch(() => pending.delete(id));
    pending.set(id, promise);
  }
  return promise;
}

export function preloadPages(): void {
  for (const id of backgroundPages) loadPage(id).catch((error) => console.error('Failed to load page', id, error));
}

// Renders a loaded page at once; otherwise an empty placeholder until its chunk arrives.
export function RoutePage({ route }: { route: RouteId }) {
  const [, setReady] = useState(0);
  const Page = loaded.get(route);
  useEffect(() => {
    if (loaded.has(route)) return;
    let alive = true;
    loadPage(route).then(
      () => alive && setReady((n) => n + 1),
      (error) => {
        console.error('Failed to load page', route, error);
      },
    );
    return () => {
      alive = false;
    };
  }, [route]);
  return Page ? <Page /> : <div className="m-page-placeholder" />;
}
