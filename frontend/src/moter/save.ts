// Saving a meeting's fields. A team folder needs the minutes to sync: the page then asks to turn
// sync on, keeping the transcript choice, and repeats the save.
import { commands } from '../theme/bindings/commands.gen';
import { notifyError } from '../lib/notify';
import { i18n } from '../theme/i18n';
import { updateMeeting, type Endring } from './backend';
import type { MoteMeta } from './types';
import type { McpStatus } from '../theme/bindings/types.gen';

const MCP_CODES = new Set(['ikke_innlogget']);

async function turnSyncOn(): Promise<boolean> {
  let transkript = false;
  try {
    const status = await commands.kvislMcpStatus();
    transkript = status?.synk_transkript === true;
  } catch {
    // the transcript choice stays off
  }
  try {
    const answer = await commands.kvislMcpSetSynk(true, transkript);
    if (answer.status === 'ok') return true;
    notifyError(MCP_CODES.has(answer.error) ? `kvisl_mcp.feil.${answer.error}` : 'kvisl_mcp.feil.ukjent');
  } catch {
    notifyError('kvisl_mcp.feil.ukjent');
  }
  return false;
}

// Answers the saved meta, or null when the save failed (its notification shown).
export async function saveMeeting(id: string, change: Endring, onSaved?: (meta: MoteMeta) => void): Promise<MoteMeta | null> {
  const answer = await updateMeeting(id, change);
  if (answer.ok) {
    onSaved?.(answer.data);
    return answer.data;
  }
  if (answer.code === 'krever_synk') {
    notifyError('kvisl_moter.team.synkSporsmal', {
      id: 'mote-synk',
      duration: 12_000,
      action: {
        label: i18n.t('kvisl_moter.team.synkPa'),
        onClick: () => {
          void turnSyncOn().then((on) => (on ? saveMeeting(id, change, onSaved) : null));
        },
      },
    });
  } else if (answer.code === 'ingen_tilgang') {
    notifyError('kvisl_moter.team.ingenTilgang');
  } else {
    notifyError('kvisl_moter.errors.lagre');
  }
  return null;
}
