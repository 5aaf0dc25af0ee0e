// The application's version as the framework reports it; "0.1.2" when it cannot be read.
import { useEffect, useState } from 'react';
import { services } from '../theme/framework';

export const FALLBACK_VERSION = '0.1.2';

export async function appVersion(): Promise<string> {
  return await services.appVersion();
}

export function useAppVersion(): string {
  const [version, setVersion] = useState(FALLBACK_VERSION);
  useEffect(() => {
    let alive = true;
    appVersion().then(
      (v) => alive && typeof v === 'string' && setVersion(v),
      (error) => console.error('Failed to get app version:', error),
    );
    return () => {
      alive = false;
    };
  }, []);
  return version;
}
