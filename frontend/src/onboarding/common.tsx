// Pieces every step shares: the talk key as key caps, texts that hold it, and the step's buttons.
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { RichText } from '../theme/i18n/rich';
import { keycaps } from '../lib/keycaps';
import { pagePlatform } from '../lib/platform';
import { useSettingsStore } from '../stores/settingsStore';

// The dictation binding as the settings hold it ("fn" while none is known).
export function useTalkKey(): string {
  return useSettingsStore((s) => {
    return s.settings?.bindings?.transcribe?.current_binding || 'fn';
  });
}

export function KeyCaps({ binding }: { binding: string }) {
  return (
    <span className="ob-keys">
      {keycaps(binding, pagePlatform()).map((cap, i) => (
        <kbd key={i}>{cap}</kbd>
      ))}
    </span>
  );
}

// A text whose <kbd> tag shows the talk key.
export function KeyText({ k, binding }: { k: string; binding: string }) {
  return <RichText k={k} values={{ key: binding }} tags={{ kbd: () => <KeyCaps binding={binding} /> }} />;
}

export function StepTitle({ children, id }: { children: ReactNode; id?: string }) {
  return (
    <h1 className="ob-title" tabIndex={-1} id={id}>
      {children}
    </h1>
  );
}

export function Actions(props: {
  onBack?: () => void;
  children?: ReactNode;
  primary?: { label: string; onClick: () => void; disabled?: boolean; busy?: boolean };
}) {
  const { t } = useTranslation();
  return (
    <div className="ob-actions">
      {props.onBack && (
        <button type="button" className="kv-button" onClick={props.onBack}>
          {t('kvisl_onboarding.back')}
        </button>
      )}
      <span className="ob-actions-gap" />
      {props.children}
      {props.primary && (
        <button
          type="button"
          className="kv-button kv-button-primary"
          disabled={props.primary.disabled || props.primary.busy}
          aria-busy={props.primary.busy}
          onClick={props.primary.onClick}
        >
          {props.primary.label}
        </button>
      )}
    </div>
  );
}
