// @vitest-environment node

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../../testing/fakeBackend';
import { CHECK_WAIT_MS, UpdateService } from '../update';
import { notifyError, notifyInfo, notifySuccess } from '../../lib/notify';

vi.mock('../../theme/ipc', async () => (await import('../../testing/fakeBackend')).ipcMock);
vi.mock('../../lib/notify', () => ({ notifyError: vi.fn(), notifySuccess: vi.fn(), notifyInfo: vi.fn(), notifyPlain: vi.fn() }));

const status = (tilstand: string, more: object = {}) => ({ tilstand, versjon: '1.0.0', siste_feil: false, uten_bygg: false, ...more });

beforeEach(() => {
  backend.reset();
  vi.clearAllMocks();
  vi.useFakeTimers();
  backend.on('kvisl_oppdatering_status', status('ingen'));
});
afterEach(() => vi.useRealTimers());

describe('update check', () => {
  it('waits for the updater when the check answers that it is still checking', async () => {
    const service = new UpdateService();
    service.start();
    backend.on('kvisl_oppdatering_sjekk', status('sjekker'));
    const check = service.sjekk();
    expect(service.snapshot.status?.tilstand).toBe('sjekker');
    await vi.advanceTimersByTimeAsync(30_000);
    backend.emit('kvisl-oppdatering', status('sjekker'));
    backend.emit('kvisl-oppdatering', status('klar', { ny_versjon: '1.1.0' }));
    expect(await check).toMatchObject({ tilstand: 'klar', ny_versjon: '1.1.0' });
    expect(notifyError).not.toHaveBeenCalled();
  });

  it('gives up after 60 s of checking and says the check failed', async () => {
    const service = new UpdateService();
    service.start();
    backend.on('kvisl_oppdatering_sjekk', status('sjekker'));
    let result: unknown = 'pending';
    void service.sjekk().then((r) => (result = r));
    await vi.advanceTimersByTimeAsync(CHECK_WAIT_MS - 1);
    expect(result).toBe('pending');
    await vi.advanceTimersByTimeAsync(1);
    expect(result).toBeNull();
    expect(vi.mocked(notifyError).mock.calls).toEqual([['kvisl_oppdatering.failed', { id: 'oppdatering-feil' }]]);
    // The status is re-read rather than left on "checking".
    expect(service.snapshot.status?.tilstand).toBe('ingen');
  });

  it.each([
    ['a failed check', status('ingen', { siste_feil: true })],
    ['a rejected check', undefined],
  ])('reports %s', async (_, answer) => {
    if (answer) backend.on('kvisl_oppdatering_sjekk', answer);
    else backend.fail('kvisl_oppdatering_sjekk', 'server');
    expect(await new UpdateService().sjekk()).toBeNull();
    expect(notifyError).toHaveBeenCalledTimes(1);
  });
});

describe('check-for-updates from the tray', () => {
  it.each([
    ['ingen', {}, notifySuccess, 'kvisl_oppdatering.upToDate'],
    ['klar', { ny_versjon: '2.0.0' }, notifySuccess, 'kvisl_oppdatering.found'],
    ['ingen', { uten_bygg: true }, notifyInfo, 'kvisl_oppdatering.noBuildPc'],
  ] as const)('%s %j shows %s', async (tilstand, more, kind, key) => {
    const service = new UpdateService();
    service.start(true);
    backend.on('kvisl_oppdatering_sjekk', status(tilstand, more));
    backend.emit('check-for-updates', null);
    await vi.waitFor(() => expect(kind).toHaveBeenCalledTimes(1), { timeout: 10_000 });
    const [text, options] = vi.mocked(kind).mock.calls[0];
    expect(text).toBe(key);
    expect(options).toMatchObject({ id: 'oppdatering-sjekk' });
    service.stop();
  });

  it('only listens to the tray in tray mode', () => {
    const service = new UpdateService();
    service.start(false);
    expect(backend.listening('check-for-updates')).toBe(0);
    service.stop();
  });
});
