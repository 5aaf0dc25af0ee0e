// The back end asks the main window to show the meetings page (a meeting started from the tray or
// the pill, or a start that failed there). The shell opens the page and keeps the request until
// the page listens, since the page's chunk may still be on its way.
import { listen } from '../theme/ipc';
import { navigate } from './routes';

export interface MeetingRequest {
  kind: 'vis';
  feil: string | null;
}

let pending: MeetingRequest | null = null;
let handler: ((request: MeetingRequest) => void) | null = null;

export function deliverMeetingRequest(payload: unknown): void {
  const request: MeetingRequest = { kind: 'vis', feil: typeof payload === 'string' && payload ? payload : null };
  navigate('moter');
  if (handler) handler(request);
  else pending = request;
}

export function listenForMeetingRequests(): () => void {
  return listen('kvisl-mote-vis', ({ payload }) => deliverMeetingRequest(payload));
}

// The page takes the waiting request, if any, and every later one while it listens.
export function subscribeMeetingRequests(next: (request: MeetingRequest) => void): () => void {
  handler = next;
  const waiting = pending;
  pending = null;
  if (waiting) next(waiting);
  return () => {
    if (handler === next) handler = null;
  };
}
