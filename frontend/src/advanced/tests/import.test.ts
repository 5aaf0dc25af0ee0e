import { beforeEach, describe, expect, it, vi } from 'vitest';
import { backend, settle } from '../../testing/fakeBackend';

vi.mock('../../theme/ipc', async () => (await import('../../testing/fakeBackend')).ipcMock);
const shown = vi.hoisted(() => ({ loading: [] as Array<Record<string, any>>, errors: [] as string[], dismissed: [] as unknown[] }));
vi.mock('../../lib/notify', () => ({
  notifyLoading: (_key: string, opts: Record<string, any>) => {
    shown.loading.push(opts);
    return opts.id;
  },
  notifyError: (key: string) => shown.errors.push(key),
  dismissNotification: (id: unknown) => shown.dismissed.push(id),
}));

import { importFiles } from '../history';

beforeEach(() => {
  backend.reset();
  shown.loading = [];
  shown.errors = [];
  shown.dismissed = [];
});

describe('a file import', () => {
  it('shows how far its own file is read and stops on «Avbryt» without a word more', async () => {
    let refuse: (why: string) => void = () => {};
    backend.on('transcribe_file', () => new Promise((_, reject) => (refuse = reject)));
    backend.on('cancel_transcribe_file', () => null);
    const done = importFiles(['/home/kari/møte.wav']);
    await settle();
    const [{ importId }] = backend.callsOf('transcribe_file');
    expect(typeof importId).toBe('string');
    backend.emit('file-import-progress', { import_id: 'another page', read: 90, size: 100 });
    backend.emit('file-import-progress', { import_id: importId, read: 50, size: 200 });
    expect(shown.loading.map((o) => o.description)).toEqual([undefined, '25 %']);
    expect(new Set(shown.loading.map((o) => o.id)).size).toBe(1);

    shown.loading.at(-1)!.action.onClick();
    await settle();
    expect(backend.callsOf('cancel_transcribe_file')).toEqual([{ importId }]);
    refuse('Importen ble avbrutt.');
    expect(await done).toBe(0);
    expect(shown.errors).toEqual([]);
    expect(shown.dismissed).toContain(shown.loading[0].id);
    expect(backend.listening('file-import-progress')).toBe(0);
  });

  it('gives each import an id of its own', async () => {
    backend.on('transcribe_file', () => ({}));
    expect(await importFiles(['/a.wav', '/b.wav'])).toBe(2);
    const ids = backend.callsOf('transcribe_file').map((c) => c.importId);
    expect(new Set(ids).size).toBe(2);
  });
});
