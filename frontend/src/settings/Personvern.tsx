// The `personvern` section: dictation in the cloud (and the local model that replaces it), how
// long texts are kept, learning from corrections, and deleting every text.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { SkyStatus } from '../theme/bindings/types.gen';
import { notifyError, notifySuccess } from '../lib/notify';
import { pagePlatform } from '../lib/platform';
import { FINPUSS } from '../onboarding/downloads';
import { useDownloads } from '../onboarding/useDownloads';
import { useHistorySnapshot, useHistorySnapshotStore } from '../stores/historySnapshot';
import { useKvislSettings } from '../stores/kvislSettingsStore';
import { clearAllHistory, normaliseRetention, retentionQuestion, retentions, type Retention } from './logic';
import { Group, Row, Switch } from './ui';
import { commands } from '../theme/bindings/commands.gen';

export const DELETE_GUARD_MS = 400;

const keepLabel: Record<Retention, string> = { hours24: 'keep24', days7: 'keep7', days30: 'keep30', dont_keep: 'keepNone' };

function LocalModelRow({ onReady }: { onReady: () => void }) {
  const { t } = useTranslation();
  const [started, setStarted] = useState(false);
  const downloads = useDownloads(started);
  const speech = downloads.rows.filter((r) => r.id !== FINPUSS);
  const failed = speech.filter((r) => r.status === 'failed');
  const done = speech.filter((r) => r.status === 'done').length;
  useEffect(() => {
    if (started && downloads.speechReady) onReady();
  }, [started, downloads.speechReady, onReady]);
  let control;
  if (!started) {
    control = (
      <button type="button" className="in-button in-button-accent" onClick={() => setStarted(true)}>
        {t('kvisl_sky.lokal.last')}
      </button>
    );
  } else if (failed.length) {
    control = (
      <>
        <span className="in-note">{t('kvisl_onboarding.models.failed')}</span>
        <button type="button" className="in-button" onClick={() => failed.forEach((r) => downloads.retry(r.id))}>
          {t('kvisl_onboarding.models.retry')}
        </button>
      </>
    );
  } else {
    const total = speech.reduce((n, r) => n + r.total, 0);
    const got = speech.reduce((n, r) => n + Math.min(r.done, r.total), 0);
    control = (
      <span className="in-progress-row">
        <span className="in-progress">
          <span className="in-progress-fill" style={{ width: total ? `${Math.round((got / total) * 100)}%` : '0%' }} />
        </span>
        <span className="in-note">{t('kvisl_onboarding.models.of', { done, total: speech.length })}</span>
      </span>
    );
  }
  return (
    <Row title={t('kvisl_sky.lokal.title')} help={t('kvisl_sky.lokal.help')} testId="local-model">
      {control}
    </Row>
  );
}

function Cloud() {
  const { t } = useTranslation();
  const kvisl = useKvislSettings();
  const [status, setStatus] = useState<SkyStatus | null>(null);
  const read = useCallback(async () => {
    try {
      setStatus(await commands.kvislSkyStatus());
    } catch {
      setStatus(null);
    }
  }, []);
  useEffect(() => void read(), [read]);
  if (!status) return null;
  const ready = status.lokal_klar === true;
  return (
    <>
      <Row title={t('kvisl_sky.title')} help={t('kvisl_sky.help')} testId="cloud">
        <Switch
          label={t('kvisl_sky.title')}
          checked={status.i_bruk === true}
          disabled={kvisl.settings === null || !ready}
          onChange={(on) => void kvisl.patch({ sky: { paa: on } }).then(read)}
        />
      </Row>
      {!ready ? <LocalModelRow onReady={() => void read()} /> : null}
    </>
  );
}

function Keep() {
  const { t } = useTranslation();
  const kvisl = useKvislSettings();
  const snapshot = useHistorySnapshot();
  const [asking, setAsking] = useState<{ to: Retention; question: string } | null>(null);
  const current = normaliseRetention(kvisl.settings?.privacy.history_retention);
  const store = (to: Retention) => void kvisl.patch({ privacy: { history_retention: to } });
  const choose = (to: Retention) => {
    if (to === current) return;
    const question = retentionQuestion(current, to, snapshot.history, Math.floor(Date.now() / 1000));
    if (question) setAsking({ to, question });
    else store(to);
  };
  return (
    <Row title={t('kvisl_settings.innstillinger.keep')} help={t('kvisl_settings.innstillinger.keepHelp')} stacked={asking !== null}>
      <select
        className="in-select"
        aria-label={t('kvisl_settings.innstillinger.keep')}
        data-testid="keep"
        value={asking?.to ?? current}
        disabled={kvisl.settings === null}
        onChange={(e) => choose(e.target.value as Retention)}
      >
        {retentions.map((r) => (
          <option key={r} value={r}>
            {t('kvisl_settings.innstillinger.' + keepLabel[r])}
          </option>
        ))}
      </select>
      {asking ? (
        <div className="in-ask" role="alertdialog" aria-label={t(asking.question)}>
          <span>{t(asking.question)}</span>
          <button type="button" className="in-button" onClick={() => setAsking(null)}>
            {t('kvisl_settings.innstillinger.cancel')}
          </button>
          <button
            type="button"
            className="in-button in-button-danger"
            onClick={() => {
              store(asking.to);
              setAsking(null);
            }}
          >
            {t('kvisl_settings.innstillinger.delete')}
          </button>
        </div>
      ) : null}
    </Row>
  );
}

function DeleteAll() {
  const { t } = useTranslation();
  const snapshot = useHistorySnapshot();
  const [open, setOpen] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const openedAt = useRef(0);
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !deleting) setOpen(false);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open, deleting]);
  const confirm = async () => {
    // A double click on the first button must not also confirm.
    if (performance.now() - openedAt.current < DELETE_GUARD_MS || deleting) return;
    setDeleting(true);
    const ok = await clearAllHistory();
    await useHistorySnapshotStore.getState().load();
    setDeleting(false);
    setOpen(false);
    if (ok) notifySuccess('kvisl_settings.innstillinger.deleted');
    else notifyError('kvisl_settings.innstillinger.deleteFailed');
  };
  return (
    <Row title={t('kvisl_settings.innstillinger.deleteAll')} help={t('kvisl_settings.innstillinger.deleteAllHelp')} stacked={open}>
      {open ? (
        <div className="in-ask" role="alertdialog" aria-label={t('kvisl_settings.innstillinger.deleteAsk')}>
          <span>{t('kvisl_settings.innstillinger.deleteAsk')}</span>
          <button type="button" className="in-button" disabled={deleting} onClick={() => setOpen(false)}>
            {t('kvisl_settings.innstillinger.cancel')}
          </button>
          <button type="button" className="in-button in-button-danger" disabled={deleting} onClick={() => void confirm()}>
            {t('kvisl_settings.innstillinger.deleteConfirm')}
          </button>
        </div>
      ) : (
        <button
          type="button"
          className="in-button in-button-danger"
          disabled={snapshot.history.length === 0}
          onClick={() => {
            openedAt.current = performance.now();
            setOpen(true);
          }}
        >
          {t('kvisl_settings.innstillinger.deleteButton')}
        </button>
      )}
    </Row>
  );
}

export function Personvern() {
  const { t } = useTranslation();
  const kvisl = useKvislSettings();
  return (
    <Group id="personvern">
      <Cloud />
      <Keep />
      {pagePlatform() === 'macos' ? (
        <Row title={t('kvisl_auto_rett.title')} help={t('kvisl_auto_rett.help')}>
          <Switch
            label={t('kvisl_auto_rett.title')}
            checked={kvisl.settings?.privacy.learn_from_corrections === true}
            disabled={kvisl.settings === null}
            onChange={(on) => void kvisl.patch({ privacy: { learn_from_corrections: on } })}
          />
        </Row>
      ) : null}
      <DeleteAll />
    </Group>
  );
}
