// The `konto` section: who is signed in, signing out, the first name, the newsletter, the phone
// app and deleting the account; signed out, the shared sign-in panel.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import QRCode from 'qrcode';
import { SignInPanel } from '../account/SignInPanel';
import { helpAnchorFor, helpLink, openUrl } from '../lib/help';
import { notifyError, notifySuccess } from '../lib/notify';
import { supportEmail, webApp } from '../lib/site';
import { useAccount } from '../services/account';
import { cachedFirstName, FIRST_NAME_EVENT, saveFirstName } from '../services/firstName';
import { deleteAccountAnswerKey } from './logic';
import { Group, Row, Switch } from './ui';
import type { KontoLagring, NyheterStatus, SamtykkeLagret } from '../theme/bindings/types.gen';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

// Said once on the card: without a keyring in the session the sign-in lasts only until Kvisla
// stops. The answer is read once per showing; an unreadable one says nothing.
function MemoryOnlyNote() {
  const { t } = useTranslation();
  const [kept, setKept] = useState<KontoLagring | null>(null);
  useEffect(() => {
    let live = true;
    commands.kvislKontoLagring()
      .then((answer) => live && setKept(answer))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);
  if (!kept || kept.husket) return null;
  const reason = kept.grunn === 'svarer_ikke' ? 'svarer_ikke' : 'ingen_tjeneste';
  return (
    <p className="in-lead" role="note" data-testid="memory-only">
      {t('kvisl_konto.husket.ikke')} {t('kvisl_konto.husket.' + reason)}
    </p>
  );
}

function NameRow() {
  const { t } = useTranslation();
  const [name, setName] = useState(() => cachedFirstName() ?? '');
  useEffect(() => {
    const follow = (e: Event) => setName(String((e as CustomEvent).detail ?? cachedFirstName() ?? ''));
    window.addEventListener(FIRST_NAME_EVENT, follow);
    return () => window.removeEventListener(FIRST_NAME_EVENT, follow);
  }, []);
  const save = () => {
    if (name !== (cachedFirstName() ?? '')) void saveFirstName(name);
  };
  return (
    <Row title={<label htmlFor="in-first-name">{t('kvisl_konto.nameLabel')}</label>} help={t('kvisl_konto.nameHelp')}>
      <input
        id="in-first-name"
        className="in-input"
        maxLength={40}
        value={name}
        placeholder={t('kvisl_konto.namePlaceholder')}
        autoComplete="given-name"
        onChange={(e) => setName(e.target.value)}
        onBlur={save}
        onKeyDown={(e) => {
          if (e.key === 'Enter') (e.target as HTMLInputElement).blur();
        }}
      />
    </Row>
  );
}

function NewsletterRow() {
  const { t } = useTranslation();
  const [record, setRecord] = useState<NyheterStatus | null>(null);
  // Whether the row shows is decided by the first answer; turning the switch off keeps it.
  const [shown, setShown] = useState(false);
  useEffect(() => {
    let alive = true;
    commands.kvislNyheter().then(
      (r) => {
        if (!alive) return;
        const value = r && typeof r === 'object' ? r : null;
        setRecord(value);
        setShown(value !== null && (value.vis === true || value.nyheter === true));
      },
      () => alive && setRecord(null),
    );
    return () => {
      alive = false;
    };
  }, []);
  if (!record || !shown) return null;
  const change = async (on: boolean) => {
    const before = record;
    setRecord({ ...record, nyheter: on });
    try {
      const answer = await unwrap(commands.kvislEpostSamtykke(on ? 'ja' : 'nei', 'innstillinger'));
      // What the back end keeps after the answer: yes or no, and the question counts as answered.
      setRecord((r) => r && { ...r, ...(answer && typeof answer === 'object' ? answer : {}), spurt: true });
    } catch {
      setRecord(before);
      notifyError('kvisl_konto.errors.network');
    }
  };
  return (
    <Row title={t('kvisl_konto.nyheter.bryter')}>
      <Switch label={t('kvisl_konto.nyheter.bryter')} checked={record.nyheter === true} onChange={(on) => void change(on)} />
    </Row>
  );
}

function PhoneRow() {
  const { t } = useTranslation();
  const [picture, setPicture] = useState<string | null>(null);
  useEffect(() => {
    let alive = true;
    QRCode.toDataURL(webApp, { width: 168, margin: 1 }).then(
      (url) => alive && setPicture(url),
      (error: unknown) => console.error('Failed to draw the QR code:', error),
    );
    return () => {
      alive = false;
    };
  }, []);
  return (
    <Row
      title={t('kvisl_konto.telefon.title')}
      help={
        <>
          {t('kvisl_konto.telefon.help')}{' '}
          <button type="button" className="in-link" onClick={() => void openUrl(webApp)}>
            {t('kvisl_konto.telefon.link')}
          </button>
        </>
      }
    >
      {picture ? <img className="in-qr" src={picture} width={84} height={84} alt={t('kvisl_konto.telefon.qrAlt')} /> : <span className="in-qr" />}
    </Row>
  );
}

export function Konto() {
  const { t } = useTranslation();
  const account = useAccount();
  const [askSignOut, setAskSignOut] = useState(false);
  const [askDelete, setAskDelete] = useState(false);
  const status = account.status;

  if (!status) {
    return (
      <Group id="konto">
        <div className="in-row" data-testid="account-skeleton">
          <span className="m-skeleton-line in-skeleton" />
        </div>
      </Group>
    );
  }

  const anchor = helpAnchorFor('account', account.error);
  const error = account.error ? (
    <p className="in-error" role="alert">
      {t('kvisl_konto.errors.' + account.error)}
      {anchor ? (
        <>
          {' '}
          <button type="button" className="in-link" onClick={() => void openUrl(helpLink(anchor))}>
            {t('kvisl_hjelp.seHjelp')}
          </button>
        </>
      ) : null}
    </p>
  ) : null;

  if (!status.signed_in) {
    return (
      <Group id="konto">
        <p className="in-lead">{t('kvisl_konto.settings.none')}</p>
        <MemoryOnlyNote />
        <SignInPanel account={account} onSignedIn={() => notifySuccess('kvisl_konto.signedInToast')} />
      </Group>
    );
  }

  const email = status.email || t('kvisl_konto.noEmail');
  const provider = status.provider ? 'kvisl_konto.signedInWith.' + status.provider : 'kvisl_konto.signedIn';
  const busy = account.busy !== null;
  return (
    <>
      <Group id="konto">
        <div className="in-row" data-testid="identity">
          <span className="in-avatar" aria-hidden="true">
            {(status.email ?? '?').slice(0, 1).toUpperCase()}
          </span>
          <div className="in-row-text">
            <div className="in-row-title in-cut" title={status.email || undefined}>
              {email}
            </div>
            <div className="in-row-help">{t(provider, { defaultValue: t('kvisl_konto.signedIn') })}</div>
          </div>
          <div className="in-row-control">
            {askSignOut ? (
              <span className="in-ask" role="alertdialog" aria-label={t('kvisl_konto.signOutAsk')}>
                <span>{t('kvisl_konto.signOutAsk')}</span>
                <button type="button" className="in-button" onClick={() => setAskSignOut(false)}>
                  {t('kvisl_settings.innstillinger.cancel')}
                </button>
                <button
                  type="button"
                  className="in-button in-button-accent"
                  disabled={busy}
                  onClick={() =>
                    void account.service.signOut().then((ok) => {
                      setAskSignOut(false);
                      if (ok) notifySuccess('kvisl_konto.signedOutToast');
                    })
                  }
                >
                  {t('kvisl_konto.signOut')}
                </button>
              </span>
            ) : (
              <button type="button" className="in-button" onClick={() => setAskSignOut(true)}>
                {t('kvisl_konto.signOut')}
              </button>
            )}
          </div>
        </div>
        {error}
        <MemoryOnlyNote />
        <NameRow />
        <NewsletterRow />
        <PhoneRow />
      </Group>
      <Group id="slett">
        <Row title={t('kvisl_konto.delete.title')} help={t('kvisl_konto.delete.help')} stacked={askDelete}>
          {askDelete ? (
            <span className="in-ask" role="alertdialog" aria-label={t('kvisl_konto.delete.ask')}>
              <span>{t('kvisl_konto.delete.ask')}</span>
              <button type="button" className="in-button" onClick={() => setAskDelete(false)}>
                {t('kvisl_settings.innstillinger.cancel')}
              </button>
              <button
                type="button"
                className="in-button in-button-danger"
                disabled={busy}
                onClick={() =>
                  void account.service.deleteAccount().then((code) => {
                    setAskDelete(false);
                    const key = deleteAccountAnswerKey(code);
                    if (key === 'kvisl_konto.delete.deleted') notifySuccess(key);
                    else notifyError(key, { values: { epost: supportEmail } });
                  })
                }
              >
                {t('kvisl_konto.delete.confirm')}
              </button>
            </span>
          ) : (
            <button type="button" className="in-button in-button-danger" onClick={() => setAskDelete(true)}>
              {t('kvisl_konto.delete.button')}
            </button>
          )}
        </Row>
      </Group>
    </>
  );
}
