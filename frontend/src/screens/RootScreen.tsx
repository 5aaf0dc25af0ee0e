// The main window's root: the start check, the screens before the shell, and the shell with its
// badge, checklist, notices and move dialog.
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { listen } from '../theme/ipc';
import { DebugToolsContext, type DebugTools } from '../advanced/debugTools';
import { notifyInfo } from '../lib/notify';
import { storageKeys } from '../main/storageKeys';
import type { RetiredModel } from './migration';
import { pagePlatform } from '../lib/platform';
import { Notifications, useBackEndNotifications } from '../main/notifications';
import { bootFrameClass, reachShell } from '../main/reachShell';
import { useRoute } from '../main/routes';
import { Shell } from '../main/Shell';
import { useRail } from '../main/rail';
import { useSettingsStore } from '../stores/settingsStore';
import { useAccount } from '../services/account';
import { sendSupportLog } from '../services/supportLog';
import { useUpdates } from '../services/update';
import { Checklist } from './Checklist';
import { KvislaPermissions } from './KvislaPermissions';
import { ModelMigration } from './ModelMigration';
import { HistoryNotice } from './HistoryNotice';
import { MoveDialog } from './MoveDialog';
import { CloudCard, NewsletterCard, ShortcutNotice } from './Notices';
import { ReadinessBadge } from './ReadinessBadge';
import { BadgeToneContext } from './readiness';
import { afterPermissions, runStartCheck, type RootState, type StartCheck } from './startCheck';
import { useReadiness } from './useReadiness';
import { closePreview, isPreviewStep, openPreview } from '../onboarding/preview/session';
import { commands } from '../theme/bindings/commands.gen';
import './screens.css';
import '../onboarding/preview/overlay.css';

export const OPEN_SETTINGS_SCROLL_MS = 80;

function refreshDevices(): void {
  const store = useSettingsStore.getState();
  void store.refreshAudioDevices();
  void store.refreshOutputDevices();
}

// The empty frame the start check stands in until it knows the screen: the page's one main part
// and heading, busy, for a screen reader that arrives meanwhile.
function LoadingFrame() {
  return (
    <main className={bootFrameClass()} data-screen="loading" aria-busy="true">
      <h1 className="sr-only">Kvisla</h1>
    </main>
  );
}

// The onboarding flow is a chunk of its own: most starts never show it.
const KvislaOnboarding = lazy(() => import('../onboarding/KvislaOnboarding'));

function Onboarding({ onComplete, slikOnly }: { onComplete: () => void; slikOnly?: boolean }) {
  return (
    <Suspense fallback={<LoadingFrame />}>
      <KvislaOnboarding onComplete={onComplete} slikOnly={slikOnly} />
    </Suspense>
  );
}

// The debug preview of the onboarding screens, a chunk of its own, shown over the main window.
const OnboardingFlow = lazy(() => import('../onboarding/preview/OnboardingFlow'));
// The picker and its catalogue rules serve only the rare replacement screen: out of the first load.
const ReplaceModel = lazy(() => import('./ReplaceModel').then((m) => ({ default: m.ReplaceModel })));

function OnboardingPreview({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  const overlay = useRef<HTMLDivElement>(null);
  // The main window under the preview takes no focus or clicks until it closes.
  useEffect(() => {
    const under: Element[] = [];
    for (let el = overlay.current?.previousElementSibling; el; el = el.previousElementSibling) {
      if (!el.hasAttribute('inert')) under.push(el);
    }
    under.forEach((el) => el.setAttribute('inert', ''));
    return () => under.forEach((el) => el.removeAttribute('inert'));
  }, []);
  return (
    <div className="kvisla mo pv-overlay" data-screen="preview" ref={overlay} role="dialog" aria-modal="true" aria-label={t('settings.debug.onboardingPreview')}>
      <Suspense fallback={null}>
        <OnboardingFlow onClose={onClose} />
      </Suspense>
      <button type="button" className="kv-button pv-exit" onClick={onClose}>
        {t('settings.debug.onboardingPreview.exitButton')}
      </button>
    </div>
  );
}

// The tray's "open settings" lands here only while the shell shows.
function useOpenSettingsEvent(): void {
  useEffect(
    () =>
      listen<{ section?: string }>('kvisla-open-settings', (e) => {
        if (!document.querySelector('.kvisla .m-main')) return;
        const section = typeof e.payload?.section === 'string' && /^[A-Za-z0-9-]*$/.test(e.payload.section) ? e.payload.section : '';
        window.location.hash = '#/innstillinger';
        setTimeout(() => {
          const target = section ? document.getElementById(section) : null;
          if (target) target.scrollIntoView({ block: 'start' });
          else document.querySelector('.kvisla .m-main')?.scrollTo({ top: 0 });
        }, OPEN_SETTINGS_SCROLL_MS);
      }),
    [],
  );
}

function MainShell({ onStyleStep }: { onStyleStep: () => void }) {
  const debugMode = useSettingsStore((s) => s.settings?.debug_mode === true);
  const route = useRoute(debugMode);
  const readiness = useReadiness();
  const account = useAccount();
  useUpdates(true);
  useOpenSettingsEvent();
  useEffect(() => listen('kvisl-send-logg', () => void sendSupportLog()), []);
  // In the rail the checklist stands above the pages instead.
  const rail = useRail();
  const checklist = readiness.tone ? null : <Checklist route={route} onStyleStep={onStyleStep} />;
  const notices = (
    <div className="kv-notices">
      {rail ? checklist : null}
      <HistoryNotice />
      <ShortcutNotice />
      <CloudCard />
      <NewsletterCard signedIn={account.status?.signed_in === true} />
    </div>
  );
  return (
    <BadgeToneContext.Provider value={readiness.tone}>
      <Shell
        notices={notices}
        badge={<ReadinessBadge view={readiness} />}
        checklist={rail ? null : checklist}
      />
      <MoveDialog />
    </BadgeToneContext.Provider>
  );
}

export function RootScreen() {
  const [check, setCheck] = useState<StartCheck | null>(null);
  const [styleOnly, setStyleOnly] = useState(false);
  const [preview, setPreview] = useState(false);
  useBackEndNotifications();

  useEffect(() => {
    void useSettingsStore.getState().initialize();
    let alive = true;
    void runStartCheck(pagePlatform()).then((c) => alive && setCheck(c));
    return () => {
      alive = false;
    };
  }, []);

  const state: RootState | null = check?.state ?? null;
  useEffect(() => {
    if (state === 'done') void reachShell();
  }, [state]);

  const go = useCallback((next: RootState) => setCheck((c) => (c ? { ...c, state: next } : c)), []);
  const toDone = useCallback(() => go('done'), [go]);
  const toReplace = useCallback(() => go('replaceModel'), [go]);
  const endPreview = useCallback(() => {
    closePreview();
    setPreview(false);
  }, []);

  // The advanced page's onboarding tools: preview a screen, run the onboarding again, run the model
  // migration.
  const debugTools = useMemo<DebugTools>(
    () => ({
      previewScreen: (screen) => {
        if (!isPreviewStep(screen)) return;
        openPreview(screen);
        setPreview(true);
      },
      runOnboardingAgain: () => {
        try {
          localStorage.removeItem(storageKeys.onboarding);
        } catch {
          // A page without storage starts the flow all the same.
        }
        go('flow');
      },
      runModelMigration: () =>
        void (async () => {
          const retired = await commands.getRetiredModels().catch((error) => {
            console.error('Failed to list retired models:', error);
            return [] as RetiredModel[];
          });
          const list = Array.isArray(retired) ? retired : [];
          if (list.length === 0) {
            notifyInfo('settings.debug.modelMigration.noRetired');
            return;
          }
          const selected = useSettingsStore.getState().settings?.selected_model;
          const inUse = list.find((r) => r.id === selected) ?? list[0];
          setCheck((c) => ({ ...(c ?? { missing: 0 }), state: 'migration', retiredInUse: inUse }));
        })(),
    }),
    [go],
  );

  let screen;
  if (state === null) screen = <LoadingFrame />;
  else if (state === 'flow') screen = <Onboarding onComplete={toDone} />;
  else if (state === 'permissions')
    screen = (
      <div className="kvisla mo" data-screen="permissions">
        <KvislaPermissions
          missing={check!.missing}
          onDone={() => void afterPermissions(check!.retiredInUse).then(go)}
          permissionOptions={{ refreshDevices }}
        />
      </div>
    );
  else if (state === 'migration')
    screen = (
      <div className="kvisla mo" data-screen="migration">
        <ModelMigration inUse={check!.retiredInUse} onDone={toDone} onChooseAnother={toReplace} />
      </div>
    );
  else if (state === 'replaceModel')
    screen = (
      <Suspense fallback={<LoadingFrame />}>
        <ReplaceModel onBack={() => go('migration')} onDone={toDone} />
      </Suspense>
    );
  else if (styleOnly) screen = <Onboarding slikOnly onComplete={() => setStyleOnly(false)} />;
  else
    screen = (
      <DebugToolsContext.Provider value={debugTools}>
        <MainShell onStyleStep={() => setStyleOnly(true)} />
        {preview ? <OnboardingPreview onClose={endPreview} /> : null}
      </DebugToolsContext.Provider>
    );

  return (
    <>
      {screen}
      <Notifications />
    </>
  );
}
