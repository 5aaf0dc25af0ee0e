// Copying and mail links. Copying goes through the back end, which knows the clipboard formats
// that keep copies out of the clipboard history.
import { openUrl } from './help';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export async function copyText(text: string): Promise<boolean> {
  try {
    await unwrap(commands.kvislCopy(text));
    return true;
  } catch (error) {
    console.error('Copy failed:', error);
    return false;
  }
}

// Mail programs expect CR LF line breaks in a mailto body.
function mailPart(text: string): string {
  return encodeURIComponent(text.replace(/\r\n|\r|\n/g, '\r\n'));
}

export function mailLink(address: string, subject: string, body: string): string {
  return 'mailto:' + address + '?subject=' + mailPart(subject) + '&body=' + mailPart(body);
}

export type ShareResult = 'epost' | 'kopiert' | 'feil';

// Opens a mail without an address; when no mail program answers, the body is copied instead.
export async function shareByMail(subject: string, body: string): Promise<ShareResult> {
  if (await openUrl(mailLink('', subject, body))) return 'epost';
  return (await copyText(body)) ? 'kopiert' : 'feil';
}
