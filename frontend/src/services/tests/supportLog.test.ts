import { beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../../testing/fakeBackend';
import { mailLink, sendSupportLog } from '../supportLog';
import { notify } from '../notify';

vi.mock('../../theme/ipc', async () => (await import('../../testing/fakeBackend')).ipcMock);
vi.mock('../notify', () => ({
  notify: { error: vi.fn(), success: vi.fn(), info: vi.fn(), plain: vi.fn(), dismiss: vi.fn() },
}));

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
    const [text, options] = vi.mocked(notify.success).mock.calls[0];
    expect(text).toContain('kvisla-logg.zip');
    expect(options).toMatchObject({ id: 'send-logg', duration: Infinity });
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
    expect(vi.mocked(notify.error).mock.calls[0][0]).toBe((await import('../../theme/i18n')).i18n.t(key));
    expect(open).not.toHaveBeenCalled();
  });

  it('turns line breaks into CR LF before encoding a mail link', () => {
    expect(mailLink('a@b.no', 'Hei & takk', 'linje 1\nlinje 2')).toBe('mailto:a@b.no?subject=Hei%20%26%20takk&body=linje%201%0D%0Alinje%202');
  });
});
