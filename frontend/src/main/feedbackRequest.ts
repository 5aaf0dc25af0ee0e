// The sidebar's feedback button may fire before the settings page's chunk has loaded; the shell
// remembers the request so that the page opens the form when it comes.
import { windowEvents } from './storageKeys';

let pending = false;

export function listenForFeedbackRequests(): () => void {
  const onRequest = () => {
    pending = true;
  };
  window.addEventListener(windowEvents.tilbakemelding, onRequest);
  return () => window.removeEventListener(windowEvents.tilbakemelding, onRequest);
}

// True once per request that arrived while nobody handled it.
export function takeFeedbackRequest(): boolean {
  const was = pending;
  pending = false;
  return was;
}
