// The microphone permission behind the access step: the first check, opening the privacy
// settings, and noticing when access was granted.
import { useCallback, useEffect, useRef, useState } from 'react';
import { notifyError } from '../lib/notify';
import { pagePlatform, type Platform } from '../lib/platform';
import { microphoneDenied, type MicrophoneStatus } from './startCheck';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export type MicrophoneState = 'checking' | 'granted' | 'needed' | 'waiting';

export interface Permissions {
  platform: Platform | 'other';
  microphone: MicrophoneState;
  checked: boolean;
  needed: boolean;
  allGranted: boolean;
  microphoneAsked: boolean;
  requestMicrophone: () => Promise<void>;
}

export const POLL_MS = 1_000;
export const RECHECK_MS = 15_000;
const MAX_POLL_FAILURES = 3;

export interface PermissionOptions {
  // The debug preview checks nothing and shows the microphone as needed.
  preview?: boolean;
  platform?: Platform | 'other';
  // Reloads the input and output device lists once access is there.
  refreshDevices?: () => unknown;
}

async function askGranted(): Promise<boolean> {
  return !microphoneDenied(await commands.getWindowsMicrophonePermissionStatus());
}

export function usePermissions(options: PermissionOptions = {}): Permissions {
  const platform = options.platform ?? pagePlatform();
  const preview = !!options.preview;
  const onWindows = platform === 'windows' && !preview;
  const refresh = useRef(options.refreshDevices);
  refresh.current = options.refreshDevices;

  const [microphone, setMicrophone] = useState<MicrophoneState>(preview ? 'needed' : onWindows ? 'checking' : 'granted');
  const [checked, setChecked] = useState(!onWindows);
  const [needed, setNeeded] = useState(preview);
  const [microphoneAsked, setAsked] = useState(false);
  const poll = useRef<ReturnType<typeof setInterval> | null>(null);
  const alive = useRef(true);

  const stopPoll = () => {
    if (poll.current) clearInterval(poll.current);
    poll.current = null;
  };

  useEffect(() => {
    alive.current = true;
    if (onWindows) {
      void (async () => {
        let granted = true;
        try {
          granted = await askGranted();
        } catch (failure) {
          console.error('Failed to check Windows microphone permissions:', failure);
        }
        if (!alive.current) return;
        setMicrophone(granted ? 'granted' : 'needed');
        setNeeded(!granted);
        setChecked(true);
        if (granted) refresh.current?.();
      })();
    }
    return () => {
      alive.current = false;
      stopPoll();
    };
  }, [onWindows]);

  const requestMicrophone = useCallback(async () => {
    if (!onWindows) return;
    try {
      await unwrap(commands.openMicrophonePrivacySettings());
    } catch (failure) {
      console.error('Failed to request microphone permission:', failure);
      notifyError('onboarding.permissions.errors.requestFailed');
      return;
    }
    if (!alive.current) return;
    setAsked(true);
    setMicrophone('waiting');
    stopPoll();
    let failures = 0;
    const timer = setInterval(async () => {
      try {
        const granted = await askGranted();
        failures = 0;
        if (granted && poll.current === timer) {
          stopPoll();
          if (!alive.current) return;
          setMicrophone('granted');
          refresh.current?.();
        }
      } catch {
        if (poll.current !== timer) return;
        failures += 1;
        if (failures >= MAX_POLL_FAILURES) {
          stopPoll();
          notifyError('onboarding.permissions.errors.checkFailed');
        }
      }
    }, POLL_MS);
    poll.current = timer;
  }, [onWindows]);

  // While waiting, look again when the user comes back to the window, and once after 15 s.
  useEffect(() => {
    if (microphone !== 'waiting') return;
    const recheck = async () => {
      try {
        const granted = await askGranted();
        if (!alive.current) return;
        setMicrophone((m) => (m === 'waiting' ? (granted ? 'granted' : 'needed') : m));
        if (granted) {
          stopPoll();
          refresh.current?.();
        }
      } catch {
        // The poll keeps asking.
      }
    };
    const onFocus = () => void recheck();
    window.addEventListener('focus', onFocus);
    const later = setTimeout(() => {
      if (document.hasFocus()) void recheck();
    }, RECHECK_MS);
    return () => {
      window.removeEventListener('focus', onFocus);
      clearTimeout(later);
    };
  }, [microphone]);

  return {
    platform,
    microphone,
    checked,
    needed,
    allGranted: microphone === 'granted',
    microphoneAsked,
    requestMicrophone,
  };
}
