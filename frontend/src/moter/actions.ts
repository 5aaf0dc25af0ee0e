// What the row menus and the meeting view's menu do.
import { copyText, mailLink } from '../lib/copy';
import { openUrl } from '../lib/help';
import { notifyError, notifySuccess } from '../lib/notify';
import { attempt, readDetail } from './backend';
import { saveMeeting } from './save';
import { forgetTicked } from './ticked';
import type { MoteMeta } from './types';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export async function copyMarkdown(id: string): Promise<void> {
  const detail = await readDetail(id);
  if (detail && detail !== 'feil' && (await copyText(detail.markdown))) notifySuccess('kvisl_common.copied');
  else notifyError('kvisl_moter.errors.copy');
}

export function moveMeeting(id: string, mappe: string | null, onSaved: (meta: MoteMeta) => void): Promise<MoteMeta | null> {
  return saveMeeting(id, { mappe: mappe ?? '' }, onSaved);
}

export async function deleteMeeting(id: string): Promise<boolean> {
  const answer = await attempt(unwrap(commands.kvislMoteDelete(id)));
  if (!answer.ok) {
    notifyError('kvisl_moter.errors.slett');
    return false;
  }
  forgetTicked(id);
  notifySuccess('kvisl_moter.detail.deleted');
  return true;
}

// A mail without an address: the title as its subject and the minutes' copy text as its body,
// both percent-encoded so that no character in them can end a field or add one.
export function meetingMailLink(tittel: string, kopi: string): string {
  return mailLink('', tittel, kopi);
}

export async function mailMeeting(tittel: string, kopi: string): Promise<void> {
  if (!(await openUrl(meetingMailLink(tittel, kopi)))) notifyError('kvisl_moter.errors.epost');
}

export function openStylePolish(): void {
  location.hash = '#/stil/finpuss';
}

export async function openSystemAudioSettings(): Promise<void> {
  try {
    await unwrap(commands.openSystemAudioPrivacySettings());
  } catch {
    // nothing more to offer
  }
}
