// Whether this computer's waits are those of a graphics accelerator or of the processor.
import { useEffect, useState } from 'react';
import { useSettingsStore } from '../stores/settingsStore';
import { performanceKind, type PerformanceKind } from './recommend';
import type { AvailableAccelerators } from '../theme/bindings/types.gen';
import { commands } from '../theme/bindings/commands.gen';

// The graphics devices the back end lists; a failed call counts as none.
export async function graphicsDeviceCount(): Promise<number> {
  try {
    const answer = await commands.getAvailableAccelerators();
    return Array.isArray(answer?.gpu_devices) ? answer.gpu_devices.length : 0;
  } catch {
    return 0;
  }
}

// Asked once per use; until the list answers, a device is assumed.
export function usePerformanceKind(): PerformanceKind {
  const accelerator = useSettingsStore((s) => s.settings?.transcribe_accelerator);
  const [devices, setDevices] = useState<number | null>(null);
  useEffect(() => {
    let alive = true;
    void graphicsDeviceCount().then((n) => alive && setDevices(n));
    return () => {
      alive = false;
    };
  }, []);
  return performanceKind(devices, accelerator);
}
