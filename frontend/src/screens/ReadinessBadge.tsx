// The readiness badge at the foot of the sidebar: says why dictation cannot run yet.
import { useTranslation } from 'react-i18next';
import { Loader2, Mic, Cloud, TriangleAlert, Download, Radio } from 'lucide-react';
import { pagePlatform } from '../lib/platform';
import { navigate, openSettingsSection } from '../main/routes';
import type { ReadinessView } from './useReadiness';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export function meetingMuteKey(): string {
  return pagePlatform() === 'macos' ? '⌃⇧M' : 'Ctrl+Alt+Shift+M';
}

export function ReadinessBadge({ view }: { view: ReadinessView }) {
  const { t } = useTranslation();
  const { state, tone } = view;
  if (!tone) return null;

  let icon = null;
  let title = '';
  let body: string | null = null;
  let onClick: (() => void) | undefined;
  let bar: number | null | undefined;
  if (tone === 'mote') {
    icon = <Radio size={16} aria-hidden="true" />;
    title = t('kvisl_common.ready.meeting');
    body = t('kvisl_common.ready.meetingMute', { key: meetingMuteKey() });
    onClick = () => navigate('moter');
  } else if (state?.kind === 'tillatelse') {
    icon = <Mic size={16} aria-hidden="true" />;
    title = t('kvisl_common.ready.micMissing');
    body = t(pagePlatform() === 'windows' ? 'kvisl_common.ready.openSettingsWindows' : 'kvisl_common.ready.openSettings');
    onClick = () => void unwrap(commands.openMicrophonePrivacySettings()).catch((e) => console.error('Failed to open microphone settings:', e));
  } else if (state?.kind === 'sky') {
    icon = <Cloud size={16} aria-hidden="true" />;
    title = t(`kvisl_sky.kort.${state.grunn}.title`);
    body = t(`kvisl_sky.kort.${state.grunn}.body`);
    if (state.grunn === 'konto') onClick = () => openSettingsSection('konto');
  } else if (state?.kind === 'feil') {
    icon = <TriangleAlert size={16} aria-hidden="true" />;
    title = t('kvisl_common.ready.error');
    body = t('kvisl_common.ready.errorText', { app: t('app') });
  } else if (state?.kind === 'laster_ned') {
    icon = <Download size={16} aria-hidden="true" />;
    title = t('kvisl_common.ready.downloading');
    bar = state.percent;
  } else if (state?.kind === 'laster') {
    icon = <Loader2 size={16} className="kv-spin" aria-hidden="true" />;
    title = t('kvisl_common.ready.loading');
  }

  const content = (
    <>
      <span className="kv-badge-icon">{icon}</span>
      <span className="kv-badge-text">
        <span className="kv-badge-title">
          {title}
          {typeof bar === 'number' && <span className="kv-badge-percent">{bar} %</span>}
        </span>
        {body && <span className="kv-badge-body">{body}</span>}
        {bar !== undefined && (
          <span className="kv-badge-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={bar ?? undefined}>
            <span style={{ width: bar === null ? '30%' : `${bar}%` }} data-unknown={bar === null || undefined} />
          </span>
        )}
      </span>
    </>
  );
  const kind = tone === 'mote' ? 'mote' : state?.kind;
  return onClick ? (
    <button type="button" className="kv-badge" data-tone={tone} data-kind={kind} onClick={onClick}>
      {content}
    </button>
  ) : (
    <div className="kv-badge" data-tone={tone} data-kind={kind} role="status">
      {content}
    </div>
  );
}
