import { beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../../testing/fakeBackend';

vi.mock('../../theme/ipc', async () => {
  const { ipcMock } = await import('../../testing/fakeBackend');
  return ipcMock;
});

import { listenForMeetingRequests, subscribeMeetingRequests, type MeetingRequest } from '../meetingRequest';

beforeEach(() => {
  backend.reset();
  history.replaceState(null, '', '#/hjem');
});

describe('the meetings hand-over', () => {
  it('opens the meetings page and keeps one request until the page listens', () => {
    const stop = listenForMeetingRequests();
    backend.emit('kvisl-mote-vis', 'tar_opp_allerede');
    backend.emit('kvisl-mote-vis', 'mikrofon');
    expect(location.hash).toBe('#/moter');
    const seen: MeetingRequest[] = [];
    const unsubscribe = subscribeMeetingRequests((r) => seen.push(r));
    expect(seen).toEqual([{ kind: 'vis', feil: 'mikrofon' }]);
    backend.emit('kvisl-mote-vis', null);
    expect(seen).toEqual([{ kind: 'vis', feil: 'mikrofon' }, { kind: 'vis', feil: null }]);
    unsubscribe();
    // Nothing is left over for the next page.
    const later: MeetingRequest[] = [];
    subscribeMeetingRequests((r) => later.push(r))();
    expect(later).toEqual([]);
    stop();
  });
});
