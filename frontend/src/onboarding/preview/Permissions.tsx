// The access screen. In the preview the request does nothing, so it stays at "allow" and only
// Back leaves it.
import { useTranslation } from 'react-i18next';
import { Mic } from 'lucide-react';
import { ScreenFrame, ScreenMain } from '../../models/ScreenFrame';
import { useOnboardingStore } from '../../models/onboardingStore';
import type { Permissions as Perms } from '../../screens/usePermissions';

export function Permissions({ perms, progress, onNext, onBack }: { perms: Perms; progress: { index: number; count: number }; onNext: () => void; onBack: () => void }) {
  const { t } = useTranslation();
  const welcomeBack = useOnboardingStore((s) => s.welcomeBack);
  const state =
    perms.microphone === 'granted' ? (
      <span className="pv-allowed">{t('onboarding.permissions.allowed')}</span>
    ) : perms.microphone === 'waiting' ? (
      <span className="pv-muted">{t('onboarding.permissions.waiting')}</span>
    ) : (
      <button type="button" className="kv-button" onClick={() => void perms.requestMicrophone()}>
        {t('onboarding.permissions.allow')}
      </button>
    );
  return (
    <ScreenFrame
      progress={progress}
      onBack={onBack}
      hint={perms.allGranted ? null : t('onboarding.permissions.hintMicrophone')}
      primary={
        perms.allGranted ? (
          <button
            type="button"
            className="kv-button kv-button-primary"
            onClick={() => {
              if (welcomeBack) useOnboardingStore.getState().set({ welcomeBack: false });
              onNext();
            }}
          >
            {t('onboarding.shell.continue')}
          </button>
        ) : null
      }
    >
      <ScreenMain
        title={t('onboarding.permissions.titleWindows')}
        subtitle={t('onboarding.permissions.subtitleWindows')}
        above={welcomeBack ? <p className="pv-welcome-back">{t('onboarding.permissions.welcomeBack')}</p> : null}
      >
        <div className="pv-permission" data-permission="microphone">
          <span className="pv-permission-icon" aria-hidden="true">
            <Mic size={20} />
          </span>
          <span className="pv-permission-text">
            <strong>{t('onboarding.permissions.microphone.name')}</strong>
            <span className="pv-muted">{t('onboarding.permissions.microphone.why')}</span>
          </span>
          {state}
        </div>
      </ScreenMain>
    </ScreenFrame>
  );
}
