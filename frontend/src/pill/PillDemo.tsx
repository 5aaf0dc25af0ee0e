// The pill drawn in a fixed state for the onboarding pages: no events, nothing reported to the
// back end, and none of the pill window's page styles.
import { useTranslation } from 'react-i18next';
import { CheckIcon, CrossIcon } from './icons';
import { glassColours, readGlass } from './glass';
import './pill-demo.css';

export type DemoState = 'idle' | 'listening' | 'locked' | 'writing' | 'inserted';

const LABELS: Record<DemoState, string> = {
  idle: 'kvisl_overlay.listening',
  listening: 'kvisl_overlay.listening',
  locked: 'kvisl_overlay.handsfree',
  writing: 'kvisl_overlay.writing',
  inserted: 'kvisl_overlay.inserted',
};

// The still heights of the level bars, in pixels.
const BARS = [4, 7, 10, 14, 18, 12, 16, 10, 13, 8, 11, 6, 4];

export function PillDemo({ state }: { state: DemoState }) {
  const { t } = useTranslation();
  const glass = glassColours(readGlass(), false);
  const bars = (
    <span className="pd-wave" aria-hidden>
      {BARS.map((h, i) => (
        <span key={i} className="pd-bar" style={{ height: state === 'idle' ? 2 : state === 'writing' ? 3 : h, animationDelay: `${i * 70}ms` }} />
      ))}
    </span>
  );
  return (
    <span
      className="pill-demo"
      data-state={state}
      role="img"
      aria-label={t(LABELS[state])}
      style={{ background: glass.background, boxShadow: `inset 0 0 0 1px ${glass.edge}` }}
    >
      {state === 'inserted' ? (
        <span className="pd-notice">
          <CheckIcon />
          <span>{t('kvisl_overlay.inserted')}</span>
        </span>
      ) : state === 'locked' ? (
        <>
          <span className="pd-btn">
            <CrossIcon />
          </span>
          {bars}
          <span className="pd-btn pd-btn-accent">
            <CheckIcon />
          </span>
        </>
      ) : (
        bars
      )}
    </span>
  );
}
