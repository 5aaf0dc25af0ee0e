// The offer to fetch the minutes model, with its progress and a cancel while it runs.
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { listen } from '../theme/ipc';
import { notifyError } from '../lib/notify';
import { localeFor } from '../lib/format';
import { useObservable } from '../services/store';
import { openStylePolish } from './actions';
import { ModelOffer, offersDownload, sizeGb, type Progress } from './modelOffer';
import type { MoteInfo } from './types';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

let offer: ModelOffer | null = null;

// One offer per page load, so a download keeps its progress while the user moves about.
export function modelOffer(): ModelOffer {
  offer ??= new ModelOffer({
    download: () => unwrap(commands.kvislMoteModellDownload()),
    cancel: () => commands.kvislFinpussCancelDownload(),
    info: () => commands.kvislMoteInfo(),
    retry: (id) => unwrap(commands.kvislMoteRetry(id)),
    onProgress: (handler) => listen<Progress>('kvisl-finpuss-download-progress', ({ payload }) => payload && handler(payload)),
    failed: () => notifyError('kvisl_settings.stil.finpussDownloadFailed'),
  });
  return offer;
}

// Keeps the hub's facts and the offer's in step: the hub's reads reach the offer (which follows a
// download already running), and the offer's polling reaches the hub.
export function useModelOffer(info: MoteInfo | null, setInfo: (i: MoteInfo) => void): void {
  const o = modelOffer();
  const state = useObservable(o);
  useEffect(() => {
    if (info && info !== o.snapshot.info) o.setInfo(info);
  }, [info, o]);
  useEffect(() => {
    if (state.info) setInfo(state.info);
  }, [state.info, setInfo]);
}

export function ModelOfferPanel({ info, meetingId, lead = 'kvisl_moter.noModel' }: { info: MoteInfo; meetingId?: string; lead?: string }) {
  const { t, i18n } = useTranslation();
  const o = modelOffer();
  const state = useObservable(o);
  const running = state.running || info.modell_laster;
  return (
    <section className="mt-card mt-offer" data-testid="model-offer">
      <p>{t(lead)}</p>
      {offersDownload(info) ? (
        running ? (
          <div className="mt-offer-run">
            <span className="mt-card-label">{t('kvisl_moter.modelDl.label')}</span>
            <span className="mt-progress" data-kind="download">
              <span className="mt-progress-fill" style={{ width: `${Math.round((state.progress ?? 0) * 100)}%` }} />
            </span>
            {info.modell_laster ? (
              <button type="button" className="mt-button" onClick={() => void o.cancel()}>{t('kvisl_moter.modelDl.cancel')}</button>
            ) : null}
          </div>
        ) : (
          <button type="button" className="mt-button mt-button-accent" data-testid="model-download" onClick={() => o.start(meetingId)}>
            {t('kvisl_moter.modelDl.action', { gb: sizeGb(info.modell_bytes, localeFor(i18n.language)) })}
          </button>
        )
      ) : (
        <button type="button" className="mt-link" onClick={openStylePolish}>{t('kvisl_moter.modelDl.toStyle')}</button>
      )}
    </section>
  );
}
