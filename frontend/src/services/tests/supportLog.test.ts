import { beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../../testing/fakeBackend';
import { sendSupportLog } from '../supportLog';
import { notifyError, notifySuccess } from '../../lib/notify';

vi.mock('../../theme/ipc', async () => (await import('../../testing/fakeBackend')).ipcMock);
vi.mock('../../lib/notify', () => ({ notifyError: vi.fn(), notifySuccess: vi.fn(), notifyInfo: vi.fn(), notifyPlain: vi.fn() }));
vi.mock('../../lib/site', () => ({ supportEmail: 'support@kvisla.no', website: 'https://kvisla.no' }));

beforeEach(() => {
  backend.reset();
  vi.clearAllMocks();
  document.documentElement.dataset.platform = 'windows';
});

describe('support log', () => {
  it('says where the package is, keeps the notice until closed, and opens a mail to support', async () => {
    backend.on('kvisl_send_logg', { fil: 'kvisla-logg.zip', mappe: 'C:\\Users\\kari\\Downloads', versjon: '1.2.3' });
    const opened: string[] = [];
    expect(await sendSupportLog((u) => opened.push(u))).toBe(true);
    const [key, options] = vi.mocked(notifySuccess).mock.calls[0];
    expect(key).toBe('kvisl_support.savedPc');
    expect(options).toMatchObject({ id: 'send-logg', duration: Infinity, values: { fil: 'kvisla-logg.zip' } });
    expect(opened).toHaveLength(1);
    expect(opened[0]).toMatch(/^mailto:support@kvisla\.no\?subject=.*1\.2\.3.*&body=.*kvisla-logg\.zip/);
  });

  it.each([
    ['ingen_logg', 'kvisl_support.errors.ingen_logg'],
    ['skrivefeil', 'kvisl_support.errors.skrivefeil'],
    ['Command kvisl_send_logg not found', 'kvisl_support.errors.skrivefeil'],
  ])('%s shows its own text and opens no mail', async (error, key) => {
    backend.fail('kvisl_send_logg', error);
    const open = vi.fn();
    expect(await sendSupportLog(open)).toBe(false);
    expect(vi.mocked(notifyError).mock.calls).toEqual([[key]]);
    expect(open).not.toHaveBeenCalled();
  });
});
