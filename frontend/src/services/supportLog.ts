// Sending the support log: the back end writes the package, the page says where it is and opens
// a mail to support with the file named.
import { i18n } from '../theme/i18n';
import { invoke } from '../theme/ipc';
import { failureText } from '../theme/tolerant';
import { notify } from './notify';
import { isPc } from './platform';

export const SUPPORT_EMAIL = 'support@kvisla.no';

interface SentLog {
  fil: string;
  mappe: string;
  versjon: string;
}

export function mailLink(address: string, subject: string, body: string): string {
  const crlf = (t: string) => encodeURIComponent(t.replace(/\r?\n/g, '\r\n'));
  return `mailto:${address}?subject=${crlf(subject)}&body=${crlf(body)}`;
}

// The desktop hands mailto and web addresses to the system's handler.
export function openExternal(url: string): boolean {
  try {
    return window.open(url, '_blank') !== null;
  } catch {
    return false;
  }
}

export async function sendSupportLog(open: (url: string) => unknown = openExternal): Promise<boolean> {
  let sent: SentLog;
  try {
    sent = await invoke<SentLog>('kvisl_send_logg');
  } catch (failure) {
    const key = failureText(failure) === 'ingen_logg' ? 'kvisl_support.errors.ingen_logg' : 'kvisl_support.errors.skrivefeil';
    notify.error(i18n.t(key));
    return false;
  }
  const values = { fil: sent.fil, mappe: sent.mappe, epost: SUPPORT_EMAIL };
  if (isPc()) {
    notify.success(i18n.t('kvisl_support.savedPc', values), {
      id: 'send-logg',
      duration: Infinity,
      action: { label: i18n.t('kvisl_sky.kort.lukk'), onClick: () => notify.dismiss('send-logg') },
    });
  } else {
    notify.success(i18n.t('kvisl_support.saved', values));
  }
  open(
    mailLink(
      SUPPORT_EMAIL,
      i18n.t('kvisl_support.mailSubject', { versjon: sent.versjon }),
      i18n.t('kvisl_support.mailBody', { fil: sent.fil }),
    ),
  );
  return true;
}
