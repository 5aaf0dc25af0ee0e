// The account step: signed in, the first name and a way to another account; signed out, the
// sign-in panel, with a way on without an account.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { SignInPanel } from '../../account/SignInPanel';
import { modeTitleKey, type Mode } from '../../account/password';
import { isPc } from '../../lib/platform';
import { cachedFirstName, setCachedFirstName } from '../../services/firstName';
import type { AccountService, AccountState } from '../../services/account';
import { Actions, StepTitle } from '../common';
import { commands } from '../../theme/bindings/commands.gen';

export const NAME_MAX = 40;

export function Konto(props: { account: AccountState & { service: AccountService }; onNext: () => void; onBack: () => void }) {
  const { t } = useTranslation();
  const { account } = props;
  const [mode, setMode] = useState<Mode>('ny');
  const [name, setName] = useState(() => cachedFirstName() ?? '');
  const status = account.status;
  // A browser sign-in still waiting is given up before the step is left.
  const browserWaiting = account.busy !== null && !['email', 'password', 'signout', 'delete'].includes(account.busy);
  const leave = (go: () => void) => () => {
    if (browserWaiting) void account.service.cancel();
    go();
  };

  if (status === null) return <section className="ob-step ob-konto" data-state="loading" />;

  if (status.signed_in) {
    const next = () => {
      const tidy = setCachedFirstName(name);
      if (tidy) commands.kvislAuthLagreFornavn(tidy).catch(() => undefined);
      props.onNext();
    };
    return (
      <section className="ob-step ob-konto" data-state="signed-in">
        <StepTitle>{t('kvisl_konto.onboarding.titleSignedIn')}</StepTitle>
        <p className="ob-lead">
          {t('kvisl_konto.signedInAs', { email: status.email ?? '' })}
          {isPc() && (
            <button type="button" className="ob-link" disabled={account.busy === 'signout'} onClick={() => void account.service.signOut()}>
              {t('kvisl_konto.onboarding.otherAccount')}
            </button>
          )}
        </p>
        <div className="ob-field">
          <label htmlFor="ob-fornavn">{t('kvisl_konto.onboarding.nameAsk')}</label>
          <input
            id="ob-fornavn"
            autoComplete="given-name"
            maxLength={NAME_MAX}
            value={name}
            placeholder={t('kvisl_konto.nameLabel')}
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => e.key === 'Enter' && next()}
          />
        </div>
        <Actions onBack={props.onBack} primary={{ label: t('kvisl_onboarding.next'), onClick: next }} />
      </section>
    );
  }

  return (
    <section className="ob-step ob-konto" data-state="signed-out">
      <StepTitle>{t(modeTitleKey(mode))}</StepTitle>
      <SignInPanel account={account} initialMode="ny" onModeChange={setMode} />
      <Actions onBack={leave(props.onBack)}>
        <button type="button" className="kv-button" onClick={leave(props.onNext)}>
          {t('kvisl_konto.later')}
        </button>
      </Actions>
    </section>
  );
}
