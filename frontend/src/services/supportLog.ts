// Sending the support log: the back end writes the package, the page says where it is and opens
// a mail to support with the file named.
import { toast } from 'sonner';
import { i18n } from '../theme/i18n';
import { failureText } from '../theme/tolerant';
import { mailLink } from '../lib/copy';
import { openUrl } from '../lib/help';
import { notifyError, notifySuccess } from '../lib/notify';
import { isPc } from '../lib/platform';
import { supportEmail } from '../lib/site';
import type { LoggPakke } from '../theme/bindings/types.gen';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export async function sendSupportLog(open: (url: string) => unknown = openUrl): Promise<boolean> {
  let sent: LoggPakke;
  try {
    sent = await unwrap(commands.kvislSendLogg());
  } catch (failure) {
    notifyError(failureText(failure) === 'ingen_logg' ? 'kvisl_support.errors.ingen_logg' : 'kvisl_support.errors.skrivefeil');
    return false;
  }
  const values = { fil: sent.fil, mappe: sent.mappe, epost: supportEmail };
  if (isPc()) {
    // Stays until closed: the user needs the file name while writing the mail.
    notifySuccess('kvisl_support.savedPc', {
      id: 'send-logg',
      values,
      duration: Infinity,
      action: { label: i18n.t('kvisl_sky.kort.lukk'), onClick: () => toast.dismiss('send-logg') },
    });
  } else {
    notifySuccess('kvisl_support.saved', { values });
  }
  await open(
    mailLink(
      supportEmail,
      i18n.t('kvisl_support.mailSubject', { versjon: sent.versjon }),
      i18n.t('kvisl_support.mailBody', { fil: sent.fil }),
    ),
  );
  return true;
}
