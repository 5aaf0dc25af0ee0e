import { useEffect, useRef, type ReactNode } from 'react';
import { useSettingsStore } from '../stores/settingsStore';
import { listenForDebugChord } from './debugChord';
import { listenForFeedbackRequests } from './feedbackRequest';
import { PageErrorBoundary } from './ErrorBoundary';
import { listenForMeetingRequests } from './meetingRequest';
import { backgroundDelayMs, preloadPages, RoutePage } from './pageLoader';
import { navigate, useRoute, visibleRoutes, type RouteId } from './routes';
import { Sidebar, type SidebarSlots } from './Sidebar';
import { useSky } from './sky';

const flushRoutes = new Set<RouteId>(['moter', 'notater', 'avansert']);

export function toggleDebugMode(): void {
  const store = useSettingsStore.getState();
  void store.updateSetting('debug_mode', !(store.settings?.debug_mode === true));
}

// The main window's frame: sidebar, the day's sky band and the current page.
export function Shell({ notices, ...slots }: SidebarSlots & { notices?: ReactNode }) {
  const debugMode = useSettingsStore((s) => s.settings?.debug_mode === true);
  const route = useRoute(debugMode);
  const sky = useSky();
  const main = useRef<HTMLElement>(null);
  const firstRoute = useRef(route);
  const navigated = useRef(false);

  useEffect(() => listenForDebugChord(toggleDebugMode), []);
  useEffect(() => listenForMeetingRequests(), []);
  useEffect(() => listenForFeedbackRequests(), []);

  useEffect(() => {
    const timer = setTimeout(preloadPages, backgroundDelayMs);
    return () => clearTimeout(timer);
  }, []);

  // Leaving debug mode while its page shows goes home.
  useEffect(() => {
    if (!debugMode && location.hash.replace(/^#\/?/, '').split('/')[0] === 'avansert') navigate('hjem');
  }, [debugMode]);

  useEffect(() => {
    if (route !== firstRoute.current) navigated.current = true;
    main.current?.scrollTo?.({ top: 0 });
  }, [route]);

  const enter = !navigated.current && route === firstRoute.current;
  return (
    <div className="kvisla m-window m-shell" data-sky={sky}>
      <div className="m-sky" aria-hidden="true" />
      <Sidebar routes={visibleRoutes(debugMode)} current={route} {...slots} />
      <main ref={main} className={'m-main' + (flushRoutes.has(route) ? ' m-main-flush' : '')} data-route={route}>
        {notices}
        <div key={route} className={'m-page-container' + (enter ? ' m-enter' : '')}>
          <PageErrorBoundary route={route}>
            <RoutePage route={route} />
          </PageErrorBoundary>
        </div>
      </main>
    </div>
  );
}
