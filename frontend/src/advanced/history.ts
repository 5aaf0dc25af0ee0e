// The history section's list rules: pages of 30 without an id twice, live changes, and the
// import of files one after another.
import { services } from '../theme/framework';
import { dismissNotification, notifyError, notifyLoading } from '../lib/notify';
import type { HistoryEntry, HistoryUpdatePayload } from '../theme/bindings/types.gen';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';
import { listen } from '../theme/ipc';
import { i18n } from '../theme/i18n';

export type { HistoryEntry };

export const HISTORY_PAGE = 30;

export function appendPage(list: readonly HistoryEntry[], page: readonly HistoryEntry[]): HistoryEntry[] {
  const seen = new Set(list.map((e) => e.id));
  return [...list, ...page.filter((e) => !seen.has(e.id) && (seen.add(e.id), true))];
}

// Deletions and saved marks are not applied here: the row already changed when it was pressed.
export function applyUpdate(list: readonly HistoryEntry[], payload: HistoryUpdatePayload): HistoryEntry[] | null {
  if (payload.action === 'added') {
    const { entry } = payload;
    return [entry, ...list.filter((e) => e.id !== entry.id)];
  }
  if (payload.action === 'updated') {
    const { entry } = payload;
    return list.map((e) => (e.id === entry.id ? entry : e));
  }
  return null;
}

// The timestamp (Unix seconds) as a date, or the raw value when it is no date.
export function entryDate(timestamp: number, language: string): string {
  const date = new Date(timestamp * 1000);
  if (!Number.isFinite(timestamp) || Number.isNaN(date.getTime())) return String(timestamp);
  try {
    return new Intl.DateTimeFormat(language, { year: 'numeric', month: 'long', day: 'numeric', hour: '2-digit', minute: '2-digit' }).format(date);
  } catch {
    return String(timestamp);
  }
}

export function timeText(seconds: number): string {
  if (!Number.isFinite(seconds)) return '0:00';
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

export const MEDIA_EXTENSIONS = ['mp3', 'm4a', 'aac', 'wav', 'flac', 'aif', 'aiff', 'mp4', 'm4v', 'mov'];

const lastSegment = (path: string) => path.split(/[/\\]/).pop() || path;

interface ImportProgress {
  import_id: string;
  read: number;
  size: number;
}

let importsMade = 0;
// An id of this page's own for each import: its progress events and its stop name it.
function newImportId(): string {
  const random = globalThis.crypto?.randomUUID?.() ?? `${Date.now()}-${Math.random().toString(36).slice(2)}`;
  return `${random}-${++importsMade}`;
}

// Imports the files one after another; answers how many succeeded. Each file's notification
// shows how far it is read and stops its import on «Avbryt»; a stopped import says nothing more.
export async function importFiles(paths: readonly string[]): Promise<number> {
  let succeeded = 0;
  for (const path of paths) {
    const name = lastSegment(path);
    const importId = newImportId();
    const toastId = `import-${importId}`;
    let stopped = false;
    const show = (percent?: number) =>
      notifyLoading('settings.history.readingFile', {
        id: toastId,
        values: { name },
        description: percent === undefined ? undefined : `${percent} %`,
        action: {
          label: i18n.t('kvisl_common.cancel'),
          onClick: () => {
            stopped = true;
            void commands.cancelTranscribeFile(importId);
          },
        },
      });
    show();
    const unlisten = listen<ImportProgress>('file-import-progress', (e) => {
      if (e.payload.import_id !== importId || stopped) return;
      show(e.payload.size > 0 ? Math.min(100, Math.floor((e.payload.read * 100) / e.payload.size)) : 100);
    });
    try {
      await unwrap(commands.transcribeFile(path, importId));
      succeeded++;
    } catch (error) {
      dismissNotification(toastId);
      if (stopped) continue;
      console.error('Failed to transcribe', path, error);
      // The back end's reason under it: why the file could not be read, or why it may not be.
      notifyError('settings.history.fileUnsupported', {
        values: { name },
        description: typeof error === 'string' ? error : undefined,
      });
      continue;
    } finally {
      unlisten();
    }
    dismissNotification(toastId);
  }
  return succeeded;
}

// The open dialog for media files; none chosen answers an empty list.
export async function pickFiles(filterName: string): Promise<string[]> {
  const answer = await services.openDialog({ multiple: true, directory: false, filters: [{ name: filterName, extensions: MEDIA_EXTENSIONS }] });
  if (answer === null || answer === undefined) return [];
  return Array.isArray(answer) ? answer : [answer];
}

// Where the player gets its sound: the page server's asset route for the recording.
export function assetAddress(path: string): string {
  return '/__kvisla/asset?path=' + encodeURIComponent(path);
}
