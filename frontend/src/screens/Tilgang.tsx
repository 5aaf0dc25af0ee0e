// The access step: asks for the microphone, notices when access was granted, and moves on.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { isPc } from '../lib/platform';
import type { Permissions } from './usePermissions';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export const NO_MIC_POLL_MS = 2_000;
export const AUTO_NEXT_MS = 700;

interface Device {
  name: string;
}

// Whether a real microphone is plugged in, asked while access is granted and again every 2 s
// until one shows up. Null until the first answer.
export function useMicrophonePresent(active: boolean): boolean | null {
  const [present, setPresent] = useState<boolean | null>(null);
  useEffect(() => {
    if (!active) return;
    let alive = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const ask = async () => {
      let real = true;
      try {
        const devices = await unwrap(commands.getAvailableMicrophones());
        real = Array.isArray(devices) && devices.some((d) => d?.name !== 'Default');
      } catch {
        // Without a device list the step does not stand in the way.
      }
      if (!alive) return;
      setPresent(real);
      if (!real) timer = setTimeout(ask, NO_MIC_POLL_MS);
    };
    void ask();
    return () => {
      alive = false;
      if (timer) clearTimeout(timer);
    };
  }, [active]);
  return present;
}

export interface TilgangProps {
  perms: Permissions;
  onNext: () => void;
  onBack?: () => void;
  lead?: string;
  nextLabel?: string;
  autoNext?: boolean;
  hoppStraks?: boolean;
  onSkip?: () => void;
}

export function Tilgang({ perms, onNext, onBack, lead, nextLabel, autoNext, hoppStraks, onSkip }: TilgangProps) {
  const { t } = useTranslation();
  const onWindows = perms.platform === 'windows';
  const granted = perms.microphone === 'granted';
  const micPresent = useMicrophonePresent(onWindows && granted);
  const noMic = onWindows && granted && micPresent === false;
  const [openedSettings, setOpenedSettings] = useState(false);

  // Bring the window back once access arrives from the settings the user opened here.
  const wasGranted = useRef(granted);
  useEffect(() => {
    if (granted && !wasGranted.current && perms.microphoneAsked) {
      unwrap(commands.showMainWindowCommand()).catch(() => undefined);
    }
    wasGranted.current = granted;
  }, [granted, perms.microphoneAsked]);

  // Only a user who lacked something at the first check is moved on automatically.
  const next = useRef(onNext);
  next.current = onNext;
  const advanced = useRef(false);
  useEffect(() => {
    if (!autoNext || !perms.needed || !perms.allGranted || advanced.current) return;
    if (onWindows && micPresent !== true) return;
    const timer = setTimeout(() => {
      advanced.current = true;
      next.current();
    }, AUTO_NEXT_MS);
    return () => clearTimeout(timer);
  }, [autoNext, perms.needed, perms.allGranted, onWindows, micPresent]);

  const titleReady = onWindows && !lead && perms.checked && !perms.needed && micPresent === true;
  const busy = perms.microphone === 'checking' || perms.microphone === 'waiting';
  const asked = perms.microphoneAsked || openedSettings;
  const buttonLabel =
    perms.microphone === 'waiting'
      ? t('kvisl_onboarding.access.waiting')
      : asked && isPc()
        ? t('kvisl_onboarding.access.micAgainPc')
        : t('kvisl_onboarding.access.micButton');
  const showSkip = onWindows && perms.checked && !granted && (asked || !!hoppStraks);

  return (
    <section className="kv-tilgang" aria-labelledby="kv-tilgang-title">
      <h1 id="kv-tilgang-title" className="kv-tilgang-title" tabIndex={-1}>
        {t(titleReady ? 'kvisl_onboarding.access.titleReady' : 'kvisl_onboarding.access.title')}
      </h1>
      {lead && <p className="kv-tilgang-lead">{lead}</p>}
      <div className="kv-tilgang-row" data-state={perms.microphone}>
        <div className="kv-tilgang-row-text">
          <div className="kv-tilgang-row-name">{t('kvisl_onboarding.access.mic')}</div>
          <div className="kv-tilgang-row-help">
            {perms.microphone === 'waiting'
              ? t(asked && isPc() ? 'kvisl_onboarding.access.micWaitingSettingsPc' : 'kvisl_onboarding.access.micWaiting')
              : t('kvisl_onboarding.access.micHelp')}
          </div>
        </div>
        {granted ? (
          noMic ? (
            <div className="kv-tilgang-nomic" role="status">
              {t('kvisl_onboarding.access.noMic')}
            </div>
          ) : (
            <div className="kv-tilgang-ready" role="status">
              {t('kvisl_onboarding.access.ready')}
            </div>
          )
        ) : (
          <button
            type="button"
            className="kv-button kv-button-primary"
            aria-busy={busy}
            disabled={busy}
            onClick={() => {
              setOpenedSettings(true);
              void perms.requestMicrophone();
            }}
          >
            {buttonLabel}
          </button>
        )}
      </div>
      <div className="kv-tilgang-actions">
        {onBack && (
          <button type="button" className="kv-button" onClick={onBack}>
            {t('kvisl_onboarding.back')}
          </button>
        )}
        {showSkip ? (
          <button type="button" className="kv-button" onClick={() => (onSkip ?? onNext)()}>
            {t('kvisl_onboarding.skip')}
          </button>
        ) : (
          <button type="button" className="kv-button kv-button-primary" disabled={!perms.allGranted} onClick={onNext}>
            {nextLabel ?? t('kvisl_onboarding.next')}
          </button>
        )}
      </div>
    </section>
  );
}
