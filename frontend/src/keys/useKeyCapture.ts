// The talk-key capture as a hook for the settings page and the shortcut rows.
import { useEffect, useRef, useState } from 'react';
import type { Platform } from '../lib/platform';
import { KeyCapture, pageHost, type CaptureOptions } from './capture';

export interface KeyCaptureHandle {
  capturing: boolean;
  partial: string | null;
  start: () => void;
  cancel: () => void;
}

export function useKeyCapture(bindingId: string, platform: Platform, options: CaptureOptions = {}): KeyCaptureHandle {
  const [capturing, setCapturing] = useState(false);
  const [partial, setPartial] = useState<string | null>(null);
  const optionsRef = useRef(options);
  optionsRef.current = options;
  const captureRef = useRef<KeyCapture | null>(null);

  useEffect(() => {
    const capture = new KeyCapture(
      pageHost(),
      bindingId,
      platform,
      {
        get save() { return optionsRef.current.save; },
        get escapeCancels() { return optionsRef.current.escapeCancels; },
        onDone: (outcome) => optionsRef.current.onDone?.(outcome),
      },
      setPartial,
      setCapturing,
    );
    captureRef.current = capture;
    // Leaving the page ends a running capture like a cancel.
    return () => {
      capture.cancel();
      captureRef.current = null;
    };
  }, [bindingId, platform]);

  return {
    capturing,
    partial,
    start: () => void captureRef.current?.start(),
    cancel: () => captureRef.current?.cancel(),
  };
}
