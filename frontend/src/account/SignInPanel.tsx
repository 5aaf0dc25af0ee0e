// The sign-in panel that the onboarding's account step and the settings page share: the browser
// sign-ins, the newsletter box, and the password forms with their codes.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { AuthProvider, NyheterStatus } from '../theme/bindings/types.gen';
import { RichText } from '../theme/i18n/rich';
import { copyText } from '../lib/copy';
import { openUrl, helpAnchorFor, openHelp } from '../lib/help';
import { notifyError, notifySuccess } from '../lib/notify';
import { isPc } from '../lib/platform';
import { website } from '../lib/site';
import { accountLink, appleSignInReady, isValidCode, isValidEmail, type AccountService, type AccountState } from '../services/account';
import { CODE_MAX_CHARS, EMAIL_MAX_CHARS, modeAfterError, passwordProblem, passwordStrength, providers, strengthKey, type Mode } from './password';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';
import './account.css';

export interface SignInPanelProps {
  account: AccountState & { service: AccountService };
  initialMode?: Mode;
  onModeChange?: (mode: Mode) => void;
  onSignedIn?: () => void;
}

async function newsletterOffered(): Promise<boolean> {
  try {
    const answer = await commands.kvislNyheter();
    return answer?.vis === true;
  } catch {
    return false;
  }
}

function PasswordField(props: { id: string; label: string; value: string; onChange: (v: string) => void; fresh: boolean }) {
  const { t } = useTranslation();
  const [shown, setShown] = useState(false);
  const strength = passwordStrength(props.value);
  // A password the form will not send says why beside its field: a new one in its strength line,
  // the one to sign in with when it holds a control character.
  const why = `${props.id}-why`;
  const refused = !props.fresh && passwordProblem(props.value) === 'control';
  const described = (props.fresh && props.value !== '') || refused;
  return (
    <div className="ac-field">
      <label htmlFor={props.id}>{props.label}</label>
      <div className="ac-password">
        <input
          id={props.id}
          type={shown ? 'text' : 'password'}
          autoComplete={props.fresh ? 'new-password' : 'current-password'}
          value={props.value}
          aria-describedby={described ? why : undefined}
          onChange={(e) => props.onChange(e.target.value)}
        />
        <button type="button" className="ac-show" aria-pressed={shown} onClick={() => setShown((s) => !s)}>
          {t(shown ? 'kvisl_konto.password.hide' : 'kvisl_konto.password.show')}
        </button>
      </div>
      {props.fresh && props.value !== '' && (
        <div className="ac-strength" data-level={strength}>
          <span className="ac-bars" aria-hidden>
            {[1, 2, 3].map((b) => (
              <span key={b} className={b <= strength ? 'ac-bar ac-bar-on' : 'ac-bar'} />
            ))}
          </span>
          <span className="ac-strength-text" id={why}>
            {t(strengthKey(props.value), { n: 10 })}
          </span>
        </div>
      )}
      {refused && (
        <div className="ac-strength" data-level={0}>
          <span className="ac-strength-text" id={why}>
            {t('kvisl_konto.password.kontrolltegn')}
          </span>
        </div>
      )}
    </div>
  );
}

export function SignInPanel({ account, initialMode = 'ny', onModeChange, onSignedIn }: SignInPanelProps) {
  const { t } = useTranslation();
  const { service, busy, error } = account;
  const pc = isPc();
  const [mode, setModeState] = useState<Mode>(initialMode);
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [code, setCode] = useState('');
  const [apple, setApple] = useState(false);
  const [offerNews, setOfferNews] = useState(false);
  const [news, setNews] = useState(false);
  const [waiting, setWaiting] = useState<string | null>(null);
  const newsRef = useRef(news);
  newsRef.current = news;

  const setMode = (next: Mode) => {
    setModeState(next);
    onModeChange?.(next);
  };

  useEffect(() => {
    let alive = true;
    void appleSignInReady().then((ready) => alive && setApple(ready));
    void newsletterOffered().then((offered) => alive && setOfferNews(offered));
    return () => {
      alive = false;
    };
  }, []);

  const signedIn = () => {
    if (newsRef.current) unwrap(commands.kvislEpostSamtykke('ja', 'registrering')).catch(() => undefined);
    onSignedIn?.();
  };

  const typed = (set: (v: string) => void) => (v: string) => {
    if (error) service.clearError();
    set(v);
  };

  const startBrowser = async (provider: AuthProvider) => {
    setWaiting(provider);
    const ok = await service.signIn(provider);
    setWaiting((w) => (w === provider ? null : w));
    if (ok) signedIn();
  };

  const cancelBrowser = async () => {
    setWaiting(null);
    await service.cancel();
  };

  const emailOk = isValidEmail(email);
  const codeOk = isValidCode(code);
  const freshProblem = passwordProblem(password);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const address = email.trim();
    const digits = code.replace(/[\s-]/g, '');
    switch (mode) {
      case 'inn': {
        if (await service.passwordSignIn(address, password)) return signedIn();
        const next = modeAfterError('inn', service.snapshot.error);
        if (next !== mode) setMode(next);
        return;
      }
      case 'ny': {
        const answer = await service.signUp(address, password);
        if (answer === 'confirm') return setMode('bekreft');
        if (answer === 'signed_in') return signedIn();
        const next = modeAfterError('ny', service.snapshot.error);
        if (next !== mode) setMode(next);
        return;
      }
      case 'bekreft':
        if (await service.signUpVerify(address, digits)) signedIn();
        return;
      case 'glemt':
        if (await service.recoverSend(address)) setMode('glemt-kode');
        return;
      case 'glemt-kode':
        if (await service.recoverVerify(address, digits)) {
          setPassword('');
          setMode('nytt');
        }
        return;
      case 'nytt':
        if (await service.newPassword(password)) signedIn();
        return;
    }
  };

  const resend = async () => {
    const ok = mode === 'glemt-kode' ? await service.recoverSend(email.trim()) : await service.signUpResend(email.trim());
    if (ok) notifySuccess('kvisl_konto.password.resent');
  };

  const backToSignIn = () => {
    if (mode === 'glemt-kode' || mode === 'nytt') void service.cancel();
    service.clearError();
    setCode('');
    setMode('inn');
  };

  const working = busy === 'password';
  const canSubmit = (() => {
    if (working) return false;
    switch (mode) {
      case 'inn':
        return emailOk && password !== '' && passwordProblem(password) !== 'control';
      case 'ny':
        return emailOk && freshProblem === null;
      case 'bekreft':
      case 'glemt-kode':
        return codeOk;
      case 'glemt':
        return emailOk;
      case 'nytt':
        return freshProblem === null;
    }
  })();

  const submitKey: Record<Mode, string> = {
    inn: 'kvisl_konto.password.signIn',
    ny: 'kvisl_konto.password.signUp',
    bekreft: 'kvisl_konto.password.confirm',
    glemt: 'kvisl_konto.email.send',
    'glemt-kode': 'kvisl_konto.password.next',
    nytt: 'kvisl_konto.password.save',
  };

  const anchor = helpAnchorFor('account', error);
  const browserWaiting = waiting !== null && busy === waiting;

  return (
    <div className="ac-panel" data-mode={mode}>
      <div className="ac-providers">
        {providers(apple).map((p) => (
          <button
            key={p}
            type="button"
            className="kv-button ac-provider"
            data-provider={p}
            disabled={!pc && busy !== null}
            onClick={() => void startBrowser(p)}
          >
            {t(`kvisl_konto.${p}`)}
          </button>
        ))}
      </div>
      {browserWaiting && (
        <div className="ac-waiting" role="status">
          <span>{t('kvisl_konto.waiting')}</span>
          <span className="ac-waiting-actions">
            {pc && (
              <>
                <button
                  type="button"
                  className="ac-link"
                  onClick={async () => {
                    const link = await accountLink();
                    if (link) void openUrl(link);
                  }}
                >
                  {t('kvisl_konto.openAgain')}
                </button>
                <button
                  type="button"
                  className="ac-link"
                  onClick={async () => {
                    const link = await accountLink();
                    if (link && (await copyText(link))) notifySuccess('kvisl_konto.linkCopied');
                    else notifyError('kvisl_common.copyFailed');
                  }}
                >
                  {t('kvisl_konto.copyLink')}
                </button>
              </>
            )}
            <button type="button" className="ac-link" onClick={() => void cancelBrowser()}>
              {t('kvisl_common.cancel')}
            </button>
          </span>
        </div>
      )}
      {offerNews && (
        <label className="ac-news">
          <input type="checkbox" checked={news} onChange={(e) => setNews(e.target.checked)} />
          <span>{t('kvisl_konto.nyheter.boks')}</span>
        </label>
      )}
      <div className="ac-or">
        <span>{t('kvisl_konto.password.or')}</span>
      </div>
      <form className="ac-form" onSubmit={(e) => void submit(e)} noValidate>
        {(mode === 'bekreft' || mode === 'glemt-kode') && (
          <p className="ac-sent">
            {t('kvisl_konto.email.sent', { email: email.trim() })}
            {pc && <> {t('kvisl_konto.email.spam')}</>}
          </p>
        )}
        {(mode === 'inn' || mode === 'ny' || mode === 'glemt') && (
          <div className="ac-field">
            <label htmlFor="ac-email">{t('kvisl_konto.password.email')}</label>
            <input
              id="ac-email"
              type="email"
              autoComplete="email"
              maxLength={EMAIL_MAX_CHARS}
              placeholder={t('kvisl_konto.email.placeholder')}
              value={email}
              onChange={(e) => typed(setEmail)(e.target.value)}
            />
          </div>
        )}
        {(mode === 'inn' || mode === 'ny' || mode === 'nytt') && (
          <PasswordField
            id="ac-password"
            label={t(mode === 'inn' ? 'kvisl_konto.password.password' : 'kvisl_konto.password.newPassword')}
            value={password}
            onChange={typed(setPassword)}
            fresh={mode !== 'inn'}
          />
        )}
        {(mode === 'bekreft' || mode === 'glemt-kode') && (
          <div className="ac-field">
            <label htmlFor="ac-code">{t('kvisl_konto.email.codeLabel')}</label>
            <input
              id="ac-code"
              inputMode="numeric"
              autoComplete="one-time-code"
              maxLength={CODE_MAX_CHARS}
              value={code}
              onChange={(e) => typed(setCode)(e.target.value)}
            />
          </div>
        )}
        {error && (
          <div className="ac-error" role="alert">
            {t(`kvisl_konto.errors.${error}`)}
            {anchor && (
              <button type="button" className="ac-link" onClick={() => void openHelp(anchor)}>
                {t('kvisl_hjelp.seHjelp')}
              </button>
            )}
          </div>
        )}
        <div className="ac-actions">
          <button type="submit" className="kv-button kv-button-primary" disabled={!canSubmit} aria-busy={working}>
            {t(submitKey[mode])}
          </button>
          <span className="ac-links">
            {mode === 'inn' && (
              <>
                <button type="button" className="ac-link" onClick={() => setMode('glemt')}>
                  {t('kvisl_konto.password.forgot')}
                </button>
                <button type="button" className="ac-link" onClick={() => setMode('ny')}>
                  {t('kvisl_konto.password.toSignUp')}
                </button>
              </>
            )}
            {mode === 'ny' && (
              <button type="button" className="ac-link" onClick={() => setMode('inn')}>
                {t('kvisl_konto.password.toSignIn')}
              </button>
            )}
            {(mode === 'bekreft' || mode === 'glemt-kode') && (
              <button type="button" className="ac-link" onClick={() => void resend()}>
                {t('kvisl_konto.email.resend')}
              </button>
            )}
            {(mode === 'bekreft' || mode === 'glemt' || mode === 'glemt-kode' || mode === 'nytt') && (
              <button type="button" className="ac-link" onClick={backToSignIn}>
                {t('kvisl_konto.password.toSignIn')}
              </button>
            )}
          </span>
        </div>
      </form>
      <p className="ac-terms">
        <RichText
          k="kvisl_konto.vilkar"
          tags={{
            vilkar: (children) => (
              <a href={`${website}/vilkar`} onClick={(e) => (e.preventDefault(), void openUrl(`${website}/vilkar`))}>
                {children}
              </a>
            ),
            personvern: (children) => (
              <a
                href={`${website}/personvern#appen`}
                onClick={(e) => (e.preventDefault(), void openUrl(`${website}/personvern#appen`))}
              >
                {children}
              </a>
            ),
          }}
        />
      </p>
    </div>
  );
}
