// The notices above the pages: a shortcut another program may block, the cloud card after a
// failed cloud dictation, and the newsletter question.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { X } from 'lucide-react';
import { listen } from '../theme/ipc';
import { helpLink, openUrl, statusPage } from '../lib/help';
import { isPc } from '../lib/platform';
import { openSettingsSection } from '../main/routes';
import { findRetryCandidate, RETRY_REASONS } from './cloudCard';
import type { NyheterStatus, SecureInputStatus } from '../theme/bindings/types.gen';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export const CANDIDATE_DELAY_MS = 400;
export const NEWSLETTER_DELAY_MS = 15_000;


export function ShortcutNotice() {
  const { t } = useTranslation();
  const [status, setStatus] = useState<SecureInputStatus | null>(null);
  const [dismissed, setDismissed] = useState(false);
  useEffect(() => {
    let alive = true;
    commands.getSecureInputStatus().then(
      (s) => alive && setStatus(s),
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, []);
  if (!status || dismissed) return null;
  const affected = new Set([...(status.uncovered_bindings ?? []), ...(status.degraded_bindings ?? [])]);
  const bindings = status.sustained && affected.size > 0;
  if (!bindings && !status.recorder_blocked) return null;
  const name = status.culprit_name;
  const text = bindings
    ? t(name ? 'secureInput.blockedWithCulprit' : 'secureInput.blockedNoCulprit', { name, count: affected.size })
    : t(name ? 'secureInput.recorderBlockedWithCulprit' : 'secureInput.recorderBlockedNoCulprit', { name });
  return (
    <div className="kv-notice" role="status" data-notice="shortcut">
      <span className="kv-notice-text">{text}</span>
      <button type="button" className="kv-button" onClick={() => setDismissed(true)}>
        {t('secureInput.dismiss')}
      </button>
    </div>
  );
}

// The payload of `kvisl-sky-kort` as the back end writes it. It is no typed event, so it has no
// generated type.
interface SkyCard {
  grunn: string;
  // When a limit is lifted, in Unix milliseconds; null when none is known.
  nullstilles: number | null;
  skrevet: boolean;
}

export function CloudCard() {
  const { t } = useTranslation();
  const [card, setCard] = useState<(SkyCard & { openedAt: number }) | null>(null);
  const [candidate, setCandidate] = useState<number | null>(null);

  useEffect(
    () =>
      listen<SkyCard>('kvisl-sky-kort', (e) => {
        if (!e.payload || typeof e.payload.grunn !== 'string') return;
        setCandidate(null);
        setCard({ ...e.payload, skrevet: e.payload.skrevet === true, openedAt: Date.now() });
      }),
    [],
  );

  // The retry needs the recording of the dictation that failed; it may land in the history a
  // moment after the card, so look again on every history change.
  const wantsCandidate = !!card && RETRY_REASONS.has(card.grunn) && !card.skrevet;
  useEffect(() => {
    if (!wantsCandidate || !card) return;
    let alive = true;
    const look = () =>
      void findRetryCandidate(card.openedAt).then((id) => {
        if (alive) setCandidate(id);
      });
    const timer = setTimeout(look, CANDIDATE_DELAY_MS);
    const stop = listen('history-update-payload', look);
    return () => {
      alive = false;
      clearTimeout(timer);
      stop();
    };
  }, [wantsCandidate, card]);

  if (!card) return null;
  const g = card.grunn;
  const pc = isPc();
  const bodyKey =
    (g === 'mikrofon' || g === 'mikrofon_nektet') && pc
      ? `kvisl_sky.kort.${g}.bodyPc`
      : g === 'opptatt' && candidate === null
        ? 'kvisl_sky.kort.opptatt.bodyUtenOpptak'
        : `kvisl_sky.kort.${g}.body`;
  const close = () => setCard(null);
  return (
    <div className="kv-notice kv-cloud-card" role="alert" data-notice="sky" data-grunn={g}>
      <div className="kv-notice-text">
        <div className="kv-notice-title">{t(`kvisl_sky.kort.${g}.title`)}</div>
        <div>{t(bodyKey)}</div>
      </div>
      <div className="kv-notice-actions">
        {RETRY_REASONS.has(g) && (
          <>
            {candidate !== null && (
              <button
                type="button"
                className="kv-button kv-button-primary"
                onClick={() => {
                  void commands.retryHistoryEntryTranscription(candidate).catch((e) => console.error('Retry failed:', e));
                  close();
                }}
              >
                {t('kvisl_common.retry')}
              </button>
            )}
            <button type="button" className="kv-button" onClick={() => void openUrl(statusPage())}>
              {t('kvisl_hjelp.seStatus')}
            </button>
          </>
        )}
        {(g === 'mikrofon' || g === 'mikrofon_nektet') && (
          <button type="button" className="kv-button" onClick={() => void unwrap(commands.openMicrophonePrivacySettings()).catch(() => undefined)}>
            {t('kvisl_sky.kort.apneMikrofon')}
          </button>
        )}
        {g === 'lang' && (
          <button type="button" className="kv-button" onClick={() => void openUrl(helpLink('for-langt'))}>
            {t('kvisl_hjelp.seHjelp')}
          </button>
        )}
        {g === 'konto' && (
          <button
            type="button"
            className="kv-button kv-button-primary"
            onClick={() => {
              openSettingsSection('konto');
              close();
            }}
          >
            {t('kvisl_common.account.signIn')}
          </button>
        )}
        <button type="button" className="kv-icon-button" aria-label={t('kvisl_sky.kort.lukk')} title={t('kvisl_sky.kort.lukk')} onClick={close}>
          <X size={14} aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}

export function NewsletterCard({ signedIn }: { signedIn: boolean }) {
  const { t } = useTranslation();
  const [show, setShow] = useState(false);
  const asked = useRef(false);
  useEffect(() => {
    if (!signedIn || asked.current) return;
    let alive = true;
    const timer = setTimeout(() => {
      asked.current = true;
      commands.kvislNyheter().then(
        (answer) => alive && answer?.sporsmal === true && setShow(true),
        () => undefined,
      );
    }, NEWSLETTER_DELAY_MS);
    return () => {
      alive = false;
      clearTimeout(timer);
    };
  }, [signedIn]);
  if (!show) return null;
  const answer = (svar: 'ja' | 'nei' | 'tom') => {
    setShow(false);
    unwrap(commands.kvislEpostSamtykke(svar, 'sporsmal')).catch((e) => console.error('Newsletter answer failed:', e));
  };
  return (
    <div className="kv-notice" role="dialog" aria-label={t('kvisl_konto.nyheter.tittel')} data-notice="nyheter">
      <div className="kv-notice-text">
        <div className="kv-notice-title">{t('kvisl_konto.nyheter.tittel')}</div>
        <div>{t('kvisl_konto.nyheter.tekst')}</div>
      </div>
      <div className="kv-notice-actions">
        <button type="button" className="kv-button" onClick={() => answer('nei')}>
          {t('kvisl_konto.nyheter.nei')}
        </button>
        <button type="button" className="kv-button kv-button-primary" onClick={() => answer('ja')}>
          {t('kvisl_konto.nyheter.ja')}
        </button>
        <button type="button" className="kv-icon-button" aria-label={t('kvisl_sky.kort.lukk')} onClick={() => answer('tom')}>
          <X size={14} aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}
