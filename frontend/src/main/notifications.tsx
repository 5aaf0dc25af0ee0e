// Notifications for back-end events, shown at the bottom centre, at most three at a time.
import { useEffect, type FocusEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Toaster } from 'sonner';
import { listen } from '../theme/ipc';
import { tolerantInvoke } from '../theme/tolerant';
import type { SkyStatus } from '../theme/bindings/types.gen';
import { helpLink, openUrl, type HelpAnchor } from '../lib/help';
import { notifyError, notifyPlain } from '../lib/notify';
import { pagePlatform } from '../lib/platform';
import { useShownScheme } from '../lib/theme';
import { i18n } from '../theme/i18n';
import { commands } from '../theme/bindings/commands.gen';

export function Notifications() {
  const { t } = useTranslation();
  // In the scheme of the page around them: a light notification glares on a dark page.
  const scheme = useShownScheme();
  return (
    <div className="m-notifications" onFocusCapture={forgetWhereTabCameFrom}>
      <Toaster
        position="bottom-center"
        offset={24}
        visibleToasts={3}
        theme={scheme}
        containerAriaLabel={t('kvisl_common.notifications')}
        toastOptions={{ className: 'm-toast', actionButtonStyle: { background: 'var(--m-accent)', color: 'var(--m-on-accent)' } }}
      />
    </div>
  );
}

// The notification list remembers where the focus came from when it enters and sends it back there
// as it leaves, which suits its hot key (that focuses the list itself) but not Tab: Tab past a
// notification would land on the control before it again, and the focus could never go round. A
// focus that comes to a notification or its buttons (by Tab or a click) is let go where it goes.
function forgetWhereTabCameFrom(e: FocusEvent<HTMLDivElement>): void {
  if (e.target instanceof HTMLElement && !e.target.matches('[data-sonner-toaster]'))
    Object.defineProperty(e.nativeEvent, 'relatedTarget', { value: null });
}

function helpAction(anchor: HelpAnchor) {
  return { label: i18n.t('kvisl_hjelp.seHjelp'), onClick: () => void openUrl(helpLink(anchor)) };
}

function text(key: string, values: Record<string, unknown> = {}): string {
  return i18n.t(key, { app: i18n.t('app'), ...values });
}

const restartEndings = ['Start på nytt for å bruke den nye versjonen.', 'Restart to use the new version.'];

// The cloud covers for the local model while it is in use and the local model is not ready.
async function cloudCovers(): Promise<boolean> {
  const r = await tolerantInvoke(commands.kvislSkyStatus());
  return r.ok && r.data?.i_bruk === true && r.data?.lokal_klar === false;
}

export function showRecordingError(payload: { error_type?: string; detail?: string } | null): void {
  switch (payload?.error_type) {
    case 'microphone_permission_denied': {
      const platformKey = 'errors.micPermissionDenied.' + pagePlatform();
      const description = i18n.exists(platformKey) ? text(platformKey) : text('errors.micPermissionDenied.generic');
      notifyError('errors.micPermissionDeniedTitle', { description, action: helpAction('tilgang') });
      return;
    }
    case 'no_input_device':
      notifyError('errors.noInputDeviceTitle', { description: text('errors.noInputDevice'), action: helpAction('horte-ingenting') });
      return;
    default:
      console.error('Recording failed:', payload);
      notifyError('kvisl_common.recordingFailed', { action: helpAction('horte-ingenting') });
  }
}

export function showTranscriptionError(payload: unknown): void {
  const message = typeof payload === 'string' ? payload.trim() : '';
  const restart = restartEndings.some((ending) => message.endsWith(ending));
  notifyError('errors.transcriptionFailedTitle', {
    description: message || undefined,
    action: restart
      ? { label: text('kvisl_oppdatering.ready.restart'), onClick: () => void commands.kvislStartPaNytt().catch(() => {}) }
      : undefined,
  });
}

export async function showModelLoadFailure(payload: { model_name?: string | null } | null): Promise<void> {
  console.error('Model failed to load:', payload);
  if (await cloudCovers()) return;
  if (payload?.model_name) notifyError('errors.modelLoadFailed', { values: { model: payload.model_name } });
  else notifyError('errors.modelLoadFailedUnknown');
}

// A damaged file a store set aside: the copy's path; its name is the file's with ".skadet-<ms>".
export function showKeptDamagedFile(copy: string): void {
  const name = copy.split(/[\\/]/).pop() ?? copy;
  const file = name.replace(/\.skadet-\d+(-\d+)?$/, '');
  notifyError('kvisl_common.damagedFile', { id: 'skadet-' + copy, values: { file, copy: name }, duration: Infinity });
}

// The root screen's listeners; every one goes away with the screen.
export function useBackEndNotifications(): void {
  useEffect(() => {
    // Those kept before the screen was there (the settings are read first of all).
    void commands
      .kvislSkaddeFiler()
      .then((copies) => copies.forEach(showKeptDamagedFile))
      .catch(() => {});
    const stops = [
      listen<string>('kvisl-skadet-fil', (e) => showKeptDamagedFile(e.payload)),
      listen<{ error_type?: string; detail?: string }>('recording-error', (e) => showRecordingError(e.payload)),
      listen('paste-error', () =>
        notifyError('errors.pasteFailedTitle', { description: text('errors.pasteFailed'), action: helpAction('feil-sted') }),
      ),
      listen('transcription-error', (e) => showTranscriptionError(e.payload)),
      listen<string>('kvisl-sky-reserve', (e) =>
        notifyPlain(e.payload === 'ingen_konto' ? 'kvisl_sky.reserveKonto' : 'kvisl_sky.reserve'),
      ),
      listen<{ event_type?: string; model_name?: string | null }>('model-state-changed', (e) => {
        if (e.payload?.event_type === 'loading_failed') void showModelLoadFailure(e.payload);
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, []);
}
