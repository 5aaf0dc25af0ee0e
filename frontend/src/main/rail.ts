// The width at and below which the sidebar becomes a rail of icons (main.css says the same). What
// the sidebar holds beyond its links moves out of it then, rather than being hidden.
import { useEffect, useState } from 'react';

export const railQuery = '(max-width: 720px)';

export function useRail(): boolean {
  const [rail, setRail] = useState(() => globalThis.matchMedia?.(railQuery).matches === true);
  useEffect(() => {
    const query = globalThis.matchMedia?.(railQuery);
    if (!query) return;
    const change = () => setRail(query.matches);
    change();
    query.addEventListener('change', change);
    return () => query.removeEventListener('change', change);
  }, []);
  return rail;
}
