// The advanced page's footer: the model selector with its status and downloads, the
// re-transcription indicator and the application's version.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { listen } from '../theme/ipc';
import { useModelStore, type ModelInfo } from '../stores/modelStore';
import { useTranslationJobs } from './jobs';
import { clampPercent, speedText } from './rules';
import { usePressOutside } from './pressOutside';
import { useAppVersion } from './version';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

type FooterStatus = 'unloaded' | 'none' | 'ready' | 'loading' | 'error';

const SWITCH_AFTER_DOWNLOAD_MS = 500;

function useModelStatus() {
  const currentModel = useModelStore((s) => s.currentModel);
  const [status, setStatus] = useState<FooterStatus>('unloaded');
  const [error, setError] = useState<string | null>(null);
  const [pendingModel, setPendingModel] = useState<string | null>(null);

  useEffect(() => {
    let alive = true;
    if (!currentModel) {
      setStatus('none');
      return;
    }
    unwrap(commands.getTranscriptionModelStatus()).then(
      (loaded) => alive && setStatus(loaded === currentModel ? 'ready' : 'unloaded'),
      () => {
        if (!alive) return;
        setStatus('error');
        setError('Failed to check model status');
      },
    );
    return () => {
      alive = false;
    };
  }, [currentModel]);

  useEffect(() => {
    const stops = [
      listen<{ event_type?: string; error?: string }>('model-state-changed', (e) => {
        switch (e.payload?.event_type) {
          case 'loading_started':
            setStatus('loading');
            setError(null);
            break;
          case 'loading_completed':
            setStatus('ready');
            setError(null);
            setPendingModel(null);
            break;
          case 'loading_failed':
            setStatus('error');
            setError(e.payload?.error || 'Failed to load model');
            setPendingModel(null);
            break;
          case 'unloaded':
            setStatus('unloaded');
            break;
        }
      }),
    ];
    return () => stops.forEach((s) => s());
  }, []);
  return { status, setStatus, error, setError, pendingModel, setPendingModel };
}

export function ModelSelector() {
  const { t } = useTranslation();
  const models = useModelStore((s) => s.models);
  const currentModel = useModelStore((s) => s.currentModel);
  const verifying = useModelStore((s) => s.verifyingModels);
  const progress = useModelStore((s) => s.downloadProgress);
  const jobs = useTranslationJobs();
  const locked = jobs.any;
  const { status, setStatus, error, setError, pendingModel, setPendingModel } = useModelStatus();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const lockedRef = useRef(locked);
  lockedRef.current = locked;

  const choose = async (id: string) => {
    setPendingModel(id);
    setOpen(false);
    const ok = await useModelStore.getState().selectModel(id);
    if (!ok) {
      setPendingModel(null);
      setStatus('error');
      setError('Failed to switch model');
    }
  };

  useEffect(
    () =>
      listen<string>('model-download-complete', (e) => {
        const id = e.payload;
        setTimeout(() => {
          void (async () => {
            try {
              if ((await commands.isRecording()) || lockedRef.current) return;
              setPendingModel(id);
              setError(null);
              setOpen(false);
              if (!(await useModelStore.getState().selectModel(id))) setPendingModel(null);
            } catch {
              // A failed switch after a download leaves the selector as it was.
            }
          })();
        }, SWITCH_AFTER_DOWNLOAD_MS);
      }),
    [],
  );

  usePressOutside(box, open, () => setOpen(false));

  const byId = (id: string | null) => models.find((m) => m.id === id);
  const shown = byId(pendingModel) ?? byId(currentModel);
  const name = (m?: ModelInfo) => (m?.name as string | undefined) || '';
  const downloads = Object.values(progress);
  const state = verifying.size > 0 ? 'verifying' : downloads.length > 0 ? 'downloading' : status;
  let text: string;
  if (verifying.size === 1) {
    const m = byId([...verifying][0]);
    text = m?.name ? t('modelSelector.verifying', { modelName: m.name }) : t('modelSelector.verifyingGeneric');
  } else if (verifying.size > 1) text = t('modelSelector.verifyingGeneric');
  else if (downloads.length === 1) text = t('modelSelector.downloading', { percentage: clampPercent(downloads[0].percentage) });
  else if (downloads.length > 1) text = t('modelSelector.downloadingMultiple', { count: downloads.length });
  else if (status === 'ready') text = name(shown) || t('modelSelector.modelReady');
  else if (status === 'loading') text = shown?.name ? t('modelSelector.loading', { modelName: shown.name }) : t('modelSelector.loadingGeneric');
  else if (status === 'error') text = error || t('modelSelector.modelError');
  else if (status === 'unloaded') text = name(shown) || t('modelSelector.modelUnloaded');
  else text = t('modelSelector.noModelDownloadRequired');

  const downloaded = models.filter((m) => m.is_downloaded);
  const pulse = (state === 'ready' && jobs.running) || state === 'loading' || state === 'downloading' || state === 'verifying';
  return (
    <div
      className="adv-model"
      ref={box}
      onKeyDown={(e) => {
        // Escape closes the open list, the focus back on its button.
        if (e.key !== 'Escape' || !open) return;
        e.preventDefault();
        e.stopPropagation();
        setOpen(false);
        button.current?.focus();
      }}
    >
      <button
        ref={button}
        type="button"
        className="adv-model-button"
        title={'Model status: ' + text}
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <span className={`adv-dot adv-dot-${state}` + (pulse ? ' adv-dot-pulse' : '')} data-model-state={state} />
        <span className="adv-model-text">{text}</span>
      </button>
      {open ? (
        <ul className="adv-model-list" role="listbox" aria-label={t('settings.models.title')}>
          {locked ? <li className="adv-muted">{t('modelSelector.lockedWhileTranscribing')}</li> : null}
          {downloaded.length === 0 ? <li className="adv-muted">{t('modelSelector.noModelsAvailable')}</li> : null}
          {downloaded.map((m) => (
            <li
              key={m.id}
              role="option"
              aria-selected={m.id === currentModel}
              tabIndex={locked ? -1 : 0}
              className="adv-model-entry"
              onClick={() => !locked && void choose(m.id)}
              onKeyDown={(e) => {
                if (!locked && (e.key === 'Enter' || e.key === ' ')) {
                  e.preventDefault();
                  void choose(m.id);
                }
              }}
            >
              <span className="adv-model-name">{name(m) || m.id}</span>
              {m.is_custom ? <span className="adv-tag">{t('modelSelector.custom')}</span> : null}
              {m.supports_streaming ? <span className="adv-tag">{t('modelSelector.streaming')}</span> : null}
              {m.id === currentModel ? <span className="adv-tag adv-tag-on">{t('modelSelector.active')}</span> : null}
              {m.description ? <span className="adv-option-description">{String(m.description)}</span> : null}
            </li>
          ))}
        </ul>
      ) : null}
      {downloads.length === 1 ? (
        <div className="adv-progress">
          <div className="adv-bar"><span style={{ width: clampPercent(downloads[0].percentage) + '%' }} /></div>
          <span className="adv-muted">{speedText(downloads[0].bytes_per_sec) ?? 'Downloading...'}</span>
        </div>
      ) : downloads.length > 1 ? (
        <div className="adv-progress">
          {downloads.map((d) => (
            <div key={d.model_id} className="adv-bar" title={clampPercent(d.percentage) + '%'}>
              <span style={{ width: clampPercent(d.percentage) + '%' }} />
            </div>
          ))}
          <span className="adv-muted">{downloads.length} downloading...</span>
        </div>
      ) : null}
    </div>
  );
}

export function JobIndicator({ onOpenHistory }: { onOpenHistory: () => void }) {
  const { t } = useTranslation();
  const jobs = useTranslationJobs();
  if (!jobs.any) return null;
  const running = jobs.runningJob;
  const percent = running ? Math.round(running.percent) : 0;
  const text = running
    ? percent > 0
      ? t('settings.history.transcribingPercent', { percent })
      : t('settings.history.transcribing')
    : t('settings.history.waiting');
  return (
    <button type="button" className="adv-job" onClick={onOpenHistory}>
      {text}
    </button>
  );
}

export function Footer({ onOpenHistory }: { onOpenHistory: () => void }) {
  const version = useAppVersion();
  return (
    <footer className="adv-footer">
      <ModelSelector />
      <JobIndicator onOpenHistory={onOpenHistory} />
      <span className="adv-version">v{version}</span>
    </footer>
  );
}
