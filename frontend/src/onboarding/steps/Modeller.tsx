// The models step: one row per download with its size, bar and progress line.
import { useTranslation } from 'react-i18next';
import { Actions, StepTitle } from '../common';
import { allSettled, barShare, formatAmounts, formatSize, formatSpeed, leftText, rowNameKey, type Row } from '../downloads';
import type { Downloads } from '../useDownloads';

function RowLine({ row, left, onRetry }: { row: Row; left: number | undefined; onRetry: () => void }) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  switch (row.status) {
    case 'done':
      return <span className="ob-row-state ob-row-done">{t('kvisl_onboarding.models.done')}</span>;
    case 'later':
      return <span className="ob-row-state">{t('kvisl_onboarding.models.finpussLater')}</span>;
    case 'failed':
      return (
        <span className="ob-row-state ob-row-failed">
          {t('kvisl_onboarding.models.failed')}
          <button type="button" className="ob-link" onClick={onRetry}>
            {t('kvisl_onboarding.models.retry')}
          </button>
        </span>
      );
    case 'verifying':
      return <span className="ob-row-state">{t('kvisl_onboarding.models.verifying')}</span>;
    case 'waiting':
      return <span className="ob-row-state">{t('kvisl_onboarding.models.waiting')}</span>;
    case 'downloading': {
      const parts = [t('kvisl_onboarding.models.of', formatAmounts(row.done, row.total, lang))];
      if (row.speed !== null && row.speed > 0) parts.push(t('kvisl_onboarding.models.speed', { speed: formatSpeed(row.speed, lang) }));
      if (left !== undefined) {
        const text = leftText(left);
        parts.push(t(text.key, text.values));
      }
      return <span className="ob-row-state">{parts.join(' · ')}</span>;
    }
  }
}

export function Modeller({ downloads, onNext, onBack }: { downloads: Downloads; onNext: () => void; onBack: () => void }) {
  const { t, i18n } = useTranslation();
  const done = downloads.speechReady && allSettled(downloads.rows);
  return (
    <section className="ob-step ob-modeller">
      <StepTitle>{t(done ? 'kvisl_onboarding.models.titleDone' : 'kvisl_onboarding.models.title')}</StepTitle>
      <ul className="ob-rows">
        {downloads.rows.map((row) => {
          const share = barShare(row);
          return (
            <li key={row.id} className="ob-row" data-id={row.id} data-status={row.status}>
              <div className="ob-row-head">
                <span className="ob-row-name">{t(rowNameKey(row.id))}</span>
                {row.status !== 'downloading' && row.status !== 'later' && row.total > 0 && (
                  <span className="ob-row-size">{formatSize(row.total, i18n.language)}</span>
                )}
              </div>
              <div className="ob-bar" aria-hidden>
                <span style={{ width: share > 0 ? `max(6px, ${(share * 100).toFixed(2)}%)` : 0 }} />
              </div>
              <RowLine row={row} left={downloads.left[row.id]} onRetry={() => downloads.retry(row.id)} />
            </li>
          );
        })}
      </ul>
      {downloads.speechReady && !done && <p className="ob-note">{t('kvisl_onboarding.models.allSpeechReady')}</p>}
      <Actions onBack={onBack} primary={{ label: t('kvisl_onboarding.next'), onClick: onNext, disabled: !downloads.speechReady }} />
    </section>
  );
}
