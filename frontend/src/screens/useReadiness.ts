// The live inputs of the readiness badge: microphone access, the cloud, the account, the network,
// the model's load state, downloads and a recording meeting.
import { useEffect, useState } from 'react';
import { listen } from '../theme/ipc';
import { pagePlatform } from '../lib/platform';
import { useModelStore } from '../stores/modelStore';
import { badgeTone, nextModelState, readiness, type BadgeTone, type ModelState, type Readiness, type SkyStatus } from './readiness';
import { microphoneDenied, type MicrophoneStatus } from './startCheck';
import type { AuthStatus } from '../theme/bindings/types.gen';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export const SKY_AFTER_ACCOUNT_MS = 1_500;

export interface ReadinessView {
  state: Readiness;
  tone: BadgeTone;
  meeting: boolean;
}

function useAlive() {
  const [alive] = useState(() => ({ current: true }));
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, [alive]);
  return alive;
}

export function useReadiness(): ReadinessView {
  const alive = useAlive();
  const [micDenied, setMicDenied] = useState(false);
  const [sky, setSky] = useState<SkyStatus | null>(null);
  const [signedIn, setSignedIn] = useState<boolean | null>(null);
  const [online, setOnline] = useState(() => navigator.onLine !== false);
  const [modelState, setModelState] = useState<ModelState>('ukjent');
  const [meeting, setMeeting] = useState(false);
  const currentModel = useModelStore((s) => s.currentModel);
  const downloading = useModelStore((s) => s.downloadingModels);
  const verifying = useModelStore((s) => s.verifyingModels);
  const progress = useModelStore((s) => s.downloadProgress);

  useEffect(() => {
    const readMic = async () => {
      if (pagePlatform() !== 'windows') return;
      try {
        const status = await commands.getWindowsMicrophonePermissionStatus();
        if (alive.current) setMicDenied(microphoneDenied(status));
      } catch {
        // No status: no badge.
      }
    };
    const readSky = async () => {
      try {
        const status = await commands.kvislSkyStatus();
        if (alive.current) setSky(status && typeof status === 'object' ? status : null);
      } catch {
        if (alive.current) setSky(null);
      }
    };
    const readAccount = async () => {
      try {
        const status = await commands.kvislAuthStatus();
        if (alive.current) setSignedIn(status?.signed_in === true);
      } catch {
        // Unknown: the cloud reason falls back to the network.
      }
    };
    const readMeeting = async () => {
      try {
        const status = await commands.kvislMoteStatus();
        if (alive.current) setMeeting(!!status);
      } catch {
        if (alive.current) setMeeting(false);
      }
    };
    void readMic();
    void readSky();
    void readAccount();
    void readMeeting();
    unwrap(commands.isModelLoading()).then(
      (loading) => {
        if (loading === true && alive.current) setModelState((s) => (s === 'ukjent' ? 'laster' : s));
      },
      () => undefined,
    );
    let skyTimer: ReturnType<typeof setTimeout> | null = null;
    const onFocus = () => {
      void readMic();
      void readSky();
    };
    const onOnline = () => setOnline(true);
    const onOffline = () => setOnline(false);
    window.addEventListener('focus', onFocus);
    window.addEventListener('online', onOnline);
    window.addEventListener('offline', onOffline);
    const stops = [
      listen<{ event_type?: string }>('model-state-changed', (e) => setModelState((s) => nextModelState(s, e.payload?.event_type))),
      listen('kvisl-mote', () => void readMeeting()),
      listen<AuthStatus>('kvisl-konto-endret', (e) => {
        setSignedIn(e.payload.signed_in);
        if (skyTimer) clearTimeout(skyTimer);
        skyTimer = setTimeout(() => void readSky(), SKY_AFTER_ACCOUNT_MS);
      }),
    ];
    return () => {
      window.removeEventListener('focus', onFocus);
      window.removeEventListener('online', onOnline);
      window.removeEventListener('offline', onOffline);
      if (skyTimer) clearTimeout(skyTimer);
      stops.forEach((s) => s());
    };
  }, [alive]);

  const state = readiness({ micDenied, sky, signedIn, online, modelState, currentModel, downloading, verifying, progress });
  return { state, tone: badgeTone(meeting, state), meeting };
}
