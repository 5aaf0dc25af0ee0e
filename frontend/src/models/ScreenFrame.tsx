// The full-window frame of the onboarding-style screens: a 720 × 600 panel with the progress
// marks, the body and the footer with the hint and the primary button.
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

export interface ScreenFrameProps {
  progress?: { index: number; count: number };
  topRight?: ReactNode;
  children: ReactNode;
  footerLeft?: ReactNode;
  onBack?: () => void;
  hint?: ReactNode;
  hintTone?: 'quiet' | 'warning';
  primary?: ReactNode;
}

export function ProgressMarks({ index, count }: { index: number; count: number }) {
  const { t } = useTranslation();
  return (
    <div className="sf-progress" role="img" aria-label={t('onboarding.shell.progress', { step: index + 1, count })}>
      {Array.from({ length: count }, (_, i) => (
        <span key={i} className={'sf-mark' + (i === index ? ' sf-mark-current' : i < index ? ' sf-mark-done' : '')} />
      ))}
    </div>
  );
}

export function ScreenFrame(p: ScreenFrameProps) {
  const { t } = useTranslation();
  return (
    <div className="sf-window">
      <div className="sf-panel">
        <div className="sf-top">
          {p.progress ? <ProgressMarks {...p.progress} /> : <span />}
          <div className="sf-top-right">{p.topRight}</div>
        </div>
        <div className="sf-body">{p.children}</div>
        <div className="sf-footer">
          <div className="sf-footer-left">
            {p.footerLeft ??
              (p.onBack && (
                <button type="button" className="sf-back" onClick={p.onBack}>
                  {t('onboarding.shell.back')}
                </button>
              ))}
          </div>
          <div className={'sf-hint sf-hint-' + (p.hintTone ?? 'quiet')} aria-live="polite">
            {p.hint}
          </div>
          <div className="sf-primary">{p.primary}</div>
        </div>
      </div>
    </div>
  );
}

export function ScreenMain({
  title,
  subtitle,
  above,
  children,
  align = 'center',
  layout = 'center',
}: {
  title: ReactNode;
  subtitle?: ReactNode;
  above?: ReactNode;
  children?: ReactNode;
  align?: 'center' | 'stretch';
  layout?: 'center' | 'top';
}) {
  return (
    <div className={`sf-main sf-main-${layout} sf-align-${align}`}>
      <header className="sf-header">
        {above}
        <h1 className="sf-title">{title}</h1>
        {subtitle && <p className="sf-subtitle">{subtitle}</p>}
      </header>
      <div className="sf-spacer" />
      <div className="sf-main-body">{children}</div>
    </div>
  );
}
