// The width at and below which the sidebar becomes a rail of icons (main.css says the same). What
// the sidebar holds beyond its links moves out of it then, rather than being hidden.
import { useMedia } from '../lib/media';

export const railQuery = '(max-width: 720px)';

export function useRail(): boolean {
  return useMedia(railQuery);
}
