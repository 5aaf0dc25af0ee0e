// Whether a media query holds, followed as it changes (a window resized, the desktop's reduced
// motion turned on while the window is open).
import { useEffect, useState } from 'react';

export function useMedia(text: string): boolean {
  const [holds, setHolds] = useState(() => globalThis.matchMedia?.(text).matches === true);
  useEffect(() => {
    const query = globalThis.matchMedia?.(text);
    if (!query) return;
    const change = () => setHolds(query.matches);
    change();
    query.addEventListener('change', change);
    return () => query.removeEventListener('change', change);
  }, [text]);
  return holds;
}
