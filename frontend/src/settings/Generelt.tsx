// The `generelt` section: start at login, appearance and updates; feedback, help and the support
// log; and the version with the privacy, terms and licence-notice links.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { services } from '../theme/framework';
import { failureText } from '../theme/tolerant';
import { helpPage, openUrl, statusPage } from '../lib/help';
import { notifyError, notifyInfo, notifySuccess } from '../lib/notify';
import { applyTheme, isTheme, type ThemeChoice } from '../lib/theme';
import { website } from '../lib/site';
import { takeFeedbackRequest } from '../main/feedbackRequest';
import { windowEvents } from '../main/storageKeys';
import { sendSupportLog } from '../services/supportLog';
import { useUpdates, type UpdateStatusView } from '../services/update';
import { useSettings } from '../stores/settingsStore';
import { CONTACT_MAX, FEEDBACK_MAX, feedbackErrorKey, feedbackSendable } from './logic';
import { Group, Row, Segments, Switch } from './ui';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export const NOTICES_FILE = 'resources/THIRD-PARTY-NOTICES.txt';
// The framework's number for the application's resource folder.
const RESOURCE_DIRECTORY = 11;

export async function openNotices(): Promise<boolean> {
  try {
    const path = await services.resolveDirectory(RESOURCE_DIRECTORY, NOTICES_FILE);
    await services.openPath(path);
    return true;
  } catch (error) {
    console.error('Failed to open the licence notices:', error);
    return false;
  }
}

function Updates({ status, check, restart }: { status: UpdateStatusView | null; check: () => Promise<UpdateStatusView | null>; restart: () => void }) {
  const { t } = useTranslation();
  const s = useSettings();
  if (!status || status.laast === true) return null;
  const ready = status.tilstand === 'klar';
  const label =
    status.tilstand === 'sjekker' ? 'kvisl_oppdatering.checking' : status.tilstand === 'laster' ? 'kvisl_oppdatering.downloading' : 'kvisl_oppdatering.checkNow';
  const onCheck = async () => {
    const result = await check();
    if (!result) return;
    if (result.uten_bygg) notifyInfo('kvisl_oppdatering.noBuildPc');
    else if (result.tilstand === 'ingen') notifySuccess('kvisl_oppdatering.upToDate');
    else if (result.tilstand === 'klar') notifySuccess('kvisl_oppdatering.found', { values: { versjon: result.ny_versjon ?? '' } });
  };
  return (
    <Row
      title={t('kvisl_oppdatering.setting')}
      help={ready ? t('kvisl_oppdatering.ready.title', { versjon: status.ny_versjon ?? '' }) : undefined}
      testId="updates"
    >
      {ready ? (
        <button type="button" className="in-button in-button-accent" onClick={restart}>
          {t('kvisl_oppdatering.ready.restart')}
        </button>
      ) : (
        <button
          type="button"
          className="in-button"
          disabled={status.tilstand === 'sjekker' || status.tilstand === 'laster'}
          onClick={() => void onCheck()}
        >
          {t(label)}
        </button>
      )}
      <Switch
        label={t('kvisl_oppdatering.setting')}
        checked={s.settings?.update_checks_enabled !== false}
        disabled={s.settings === null}
        onChange={(on) => void s.updateSetting('update_checks_enabled', on)}
      />
    </Row>
  );
}

function Feedback() {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [melding, setMelding] = useState('');
  const [kontakt, setKontakt] = useState('');
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const form = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const show = () => {
      takeFeedbackRequest();
      setOpen(true);
      clearTimeout(timer);
      timer = setTimeout(() => form.current?.scrollIntoView?.({ block: 'center', behavior: 'smooth' }), 80);
    };
    if (takeFeedbackRequest()) show();
    window.addEventListener(windowEvents.tilbakemelding, show);
    return () => {
      clearTimeout(timer);
      window.removeEventListener(windowEvents.tilbakemelding, show);
    };
  }, []);

  const send = async () => {
    if (!feedbackSendable(melding) || sending) return;
    setSending(true);
    setError(null);
    try {
      await unwrap(commands.kvislSendTilbakemelding(melding, kontakt));
      notifySuccess('kvisl_tilbakemelding.sendt');
      setMelding('');
      setKontakt('');
      setOpen(false);
    } catch (failure) {
      setError(feedbackErrorKey(failureText(failure)));
    } finally {
      setSending(false);
    }
  };

  return (
    <Row title={t('kvisl_tilbakemelding.title')} help={t('kvisl_tilbakemelding.help')} stacked={open} testId="feedback">
      {open ? (
        <div className="in-form" ref={form}>
          <textarea
            className="in-textarea"
            maxLength={FEEDBACK_MAX}
            rows={5}
            value={melding}
            aria-label={t('kvisl_tilbakemelding.melding')}
            placeholder={t('kvisl_tilbakemelding.melding')}
            onChange={(e) => {
              setMelding(e.target.value);
              setError(null);
            }}
          />
          <input
            className="in-input"
            type="email"
            autoComplete="email"
            maxLength={CONTACT_MAX}
            value={kontakt}
            aria-label={t('kvisl_tilbakemelding.kontakt')}
            placeholder={t('kvisl_tilbakemelding.kontakt')}
            onChange={(e) => setKontakt(e.target.value)}
          />
          {error ? (
            <p className="in-error" role="alert">
              {t(error)}
            </p>
          ) : null}
          <div className="in-form-buttons">
            <button type="button" className="in-button" onClick={() => setOpen(false)}>
              {t('kvisl_tilbakemelding.avbryt')}
            </button>
            <button type="button" className="in-button in-button-accent" disabled={!feedbackSendable(melding) || sending} onClick={() => void send()}>
              {t('kvisl_tilbakemelding.send')}
            </button>
          </div>
        </div>
      ) : (
        <button type="button" className="in-button" onClick={() => setOpen(true)}>
          {t('kvisl_tilbakemelding.skriv')}
        </button>
      )}
    </Row>
  );
}

function useVersion(fallback: string | undefined): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let alive = true;
    services.appVersion().then(
      (v) => alive && setVersion(typeof v === 'string' ? v : null),
      () => alive && setVersion(null),
    );
    return () => {
      alive = false;
    };
  }, []);
  return version ?? fallback ?? null;
}

export function Generelt() {
  const { t } = useTranslation();
  const s = useSettings();
  const updates = useUpdates();
  const [sendingLog, setSendingLog] = useState(false);
  const version = useVersion(updates.status?.versjon);
  const theme: ThemeChoice = isTheme(s.settings?.theme) ? s.settings.theme : 'system';
  return (
    <>
      <Group id="appen" title={t('kvisl_settings.innstillinger.appen')}>
        <Row title={t('kvisl_settings.innstillinger.startAtLogin')} help={t('kvisl_settings.innstillinger.startAtLoginHelp')}>
          <Switch
            label={t('kvisl_settings.innstillinger.startAtLogin')}
            checked={s.settings?.autostart_enabled === true}
            disabled={s.settings === null}
            onChange={(on) => void s.updateSetting('autostart_enabled', on)}
          />
        </Row>
        <Row title={t('kvisl_settings.innstillinger.appearance')}>
          <Segments<ThemeChoice>
            label={t('kvisl_settings.innstillinger.appearance')}
            value={theme}
            options={(['system', 'light', 'dark'] as const).map((v) => ({ value: v, label: t('kvisl_settings.innstillinger.appearance_' + v) }))}
            onChange={(v) => {
              applyTheme(v);
              void s.updateSetting('theme', v);
            }}
          />
        </Row>
        <Updates status={updates.status} check={() => updates.service.sjekk()} restart={() => void updates.service.startPaNytt()} />
      </Group>
      <Group id="hjelp" title={t('kvisl_settings.innstillinger.hjelpKontakt')}>
        <Feedback />
        <Row title={t('kvisl_settings.innstillinger.help')} help={t('kvisl_settings.innstillinger.helpHelp')}>
          <button type="button" className="in-button" onClick={() => void openUrl(helpPage())}>
            {t('kvisl_settings.innstillinger.helpOpen')}
          </button>
        </Row>
        <Row title={t('kvisl_settings.innstillinger.status')} help={t('kvisl_settings.innstillinger.statusHelp')}>
          <button type="button" className="in-button" onClick={() => void openUrl(statusPage())}>
            {t('kvisl_settings.innstillinger.statusOpen')}
          </button>
        </Row>
        <Row title={t('kvisl_settings.innstillinger.contact')} help={t('kvisl_settings.innstillinger.contactHelp')}>
          <button type="button" className="in-button" onClick={() => void unwrap(commands.kvislKontakt()).catch((e) => console.error('Failed to open contact mail:', e))}>
            {t('kvisl_settings.innstillinger.contactOpen')}
          </button>
        </Row>
        <Row title={t('kvisl_support.title')} help={t('kvisl_support.help')}>
          <button
            type="button"
            className="in-button"
            disabled={sendingLog}
            onClick={() => {
              setSendingLog(true);
              void sendSupportLog().finally(() => setSendingLog(false));
            }}
          >
            {t('kvisl_support.button')}
          </button>
        </Row>
      </Group>
      <Group id="om" title={t('kvisl_settings.innstillinger.om')}>
        <Row title={t('kvisl_settings.innstillinger.version')} testId="version">
          <span className="in-version">{version ?? '–'}</span>
        </Row>
        <Row title={t('kvisl_settings.innstillinger.privacy')}>
          <button type="button" className="in-button" onClick={() => void openUrl(website + '/personvern')}>
            {t('kvisl_settings.innstillinger.open')}
          </button>
        </Row>
        <Row title={t('kvisl_settings.innstillinger.terms')}>
          <button type="button" className="in-button" onClick={() => void openUrl(website + '/vilkar')}>
            {t('kvisl_settings.innstillinger.open')}
          </button>
        </Row>
        <Row title={t('kvisl_settings.innstillinger.notices')}>
          <button
            type="button"
            className="in-button"
            onClick={() => void openNotices().then((ok) => ok || notifyError('kvisl_settings.innstillinger.noticesFailed'))}
          >
            {t('kvisl_settings.innstillinger.open')}
          </button>
        </Row>
      </Group>
    </>
  );
}
