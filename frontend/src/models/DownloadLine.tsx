// How a download reads: on a picker card, and as the status line of a catalogue model.
import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { Check } from 'lucide-react';
import type { CatalogModel } from '../catalog/catalog';
import type { DownloadState } from './entries';
import { downloadPercent, downloadSizes, speedText, timeLeftText } from './format';
import { ProgressRing } from './Marks';
import type { Offers } from './offers';
import { usePickerOps } from './usePicker';

type Downloading = Extract<DownloadState, { state: 'downloading' }>;

function useAmounts(state: Downloading, sizeMb: number) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  const sizes = downloadSizes(state.downloaded, state.total || null, sizeMb, lang, t);
  return {
    percent: downloadPercent(state.progress),
    ...sizes,
    speed: state.bytesPerSec ? speedText(state.bytesPerSec, lang, t) : null,
    time: timeLeftText(state.etaSeconds, lang),
  };
}

function CardProgress({ state, sizeMb }: { state: Downloading; sizeMb: number }) {
  const { t } = useTranslation();
  const a = useAmounts(state, sizeMb);
  const right = a.speed && a.time ? t('onboarding.download.speedLeft', { speed: a.speed, time: a.time }) : (a.speed ?? (a.time ? t('onboarding.download.timeLeft', { time: a.time }) : ''));
  return (
    <div className="pk-dl" data-download="downloading">
      <div className="pk-dl-bar">
        <span style={{ width: `${a.percent}%` }} />
      </div>
      <div className="pk-dl-text">
        <span>{t('onboarding.download.cardProgress', { percent: a.percent, done: a.done, total: a.total })}</span>
        <span>{right}</span>
      </div>
    </div>
  );
}

export function CardDownloadLine({ state, sizeMb }: { state: DownloadState; sizeMb: number }) {
  const { t } = useTranslation();
  if (state.state === 'failed')
    return (
      <div className="pk-dl pk-dl-failed" data-download="failed">
        {t('onboarding.download.failed')}
      </div>
    );
  if (state.state === 'checking')
    return (
      <div className="pk-dl" data-download="checking">
        <div className="pk-dl-bar pk-dl-pulse">
          <span style={{ width: '100%' }} />
        </div>
        <div className="pk-dl-text">{t('onboarding.download.checking')}</div>
      </div>
    );
  if (state.state === 'downloading') return <CardProgress state={state} sizeMb={sizeMb} />;
  return null;
}

function StatusDownloading({ state, name, sizeMb }: { state: Downloading; name: string; sizeMb: number }) {
  const { t } = useTranslation();
  const a = useAmounts(state, sizeMb);
  return (
    <div className="dl-status" data-status="downloading">
      <ProgressRing value={state.progress} size={20} />
      <div>
        <div className="dl-status-title">{t('onboarding.download.downloading', { name })}</div>
        <div className="dl-status-detail">
          {a.time ? t('onboarding.download.progressLeft', { done: a.done, total: a.total, time: a.time }) : t('onboarding.download.progress', { done: a.done, total: a.total })}
        </div>
      </div>
    </div>
  );
}

// A "ready" line shows only after this line saw the model downloading or checking.
export function DownloadStatus({ offers, model, preview }: { offers: Offers; model: CatalogModel | undefined; preview?: boolean }) {
  const { t } = useTranslation();
  const ops = usePickerOps(offers);
  const state = model ? ops.downloadState(model) : ({ state: 'none' } as DownloadState);
  const seen = useRef(false);
  useEffect(() => {
    if (state.state === 'downloading' || state.state === 'checking') seen.current = true;
  }, [state.state]);
  if (!model || preview || state.state === 'none') return null;
  const info = offers.infoFor(model);
  const name = (info?.name as string | undefined) ?? model.name;
  switch (state.state) {
    case 'downloading':
      return <StatusDownloading state={state} name={name} sizeMb={Number(info?.size_mb) || 0} />;
    case 'checking':
      return (
        <div className="dl-status" data-status="checking">
          <ProgressRing value={1} size={20} pulsing />
          <div>
            <div className="dl-status-title">{t('onboarding.download.checkingName', { name })}</div>
            <div className="dl-status-detail">{t('onboarding.download.checkingDetail')}</div>
          </div>
        </div>
      );
    case 'failed':
      return (
        <div className="dl-status dl-status-failed" data-status="failed">
          <span className="dl-bang">!</span>
          <div>
            <div className="dl-status-title">{t('onboarding.download.stopped')}</div>
            <div className="dl-status-detail">{t('onboarding.download.retryDetail')}</div>
          </div>
        </div>
      );
    case 'ready':
      if (!seen.current) return null;
      return (
        <div className="dl-status" data-status="ready">
          <Check size={18} />
          <div className="dl-status-title">{t('onboarding.download.ready')}</div>
        </div>
      );
  }
}
