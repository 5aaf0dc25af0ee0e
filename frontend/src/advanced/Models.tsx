// The models section: its header, the retired-model notice and the model table.
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { invoke } from '../theme/ipc';
import { notifyError, notifySuccess } from '../lib/notify';
import { useModelStore } from '../stores/modelStore';
import { Spinner } from './rows';
import { sizeText } from './sizes';

interface RetiredModel {
  id: string;
  name?: string;
  size_mb?: number;
}

export function RetiredNotice() {
  const { t, i18n } = useTranslation();
  const currentModel = useModelStore((s) => s.currentModel);
  const [retired, setRetired] = useState<RetiredModel[]>([]);
  const [busy, setBusy] = useState(false);
  const read = useCallback(async () => {
    try {
      const list = await invoke<RetiredModel[]>('get_retired_models');
      setRetired(Array.isArray(list) ? list : []);
    } catch (error) {
      console.error('Failed to list retired models:', error);
    }
  }, []);
  useEffect(() => void read(), [read]);
  const shown = retired.filter((m) => m.id !== currentModel);
  if (shown.length === 0) return null;
  const total = shown.reduce((sum, m) => sum + (typeof m.size_mb === 'number' ? m.size_mb : 0), 0);
  const remove = async () => {
    setBusy(true);
    let all = true;
    for (const m of shown) {
      try {
        await invoke('delete_retired_model', { modelId: m.id });
      } catch (error) {
        all = false;
        console.error('Failed to delete retired model', m.id, error);
      }
    }
    await read();
    setBusy(false);
    if (all) notifySuccess('settings.models.retiredNotice.deleted');
    else notifyError('settings.models.retiredNotice.deleteFailed');
  };
  return (
    <div className="adv-notice" data-retired-notice="">
      <div>
        <div className="adv-row-title">{t('settings.models.retiredNotice.title')}</div>
        <div className="adv-row-description">{t('settings.models.retiredNotice.description', { size: sizeText(total, i18n.language, t) })}</div>
      </div>
      <button type="button" className="kv-button" disabled={busy} onClick={() => void remove()}>
        {busy ? <Spinner /> : null}
        {t('settings.models.retiredNotice.delete')}
      </button>
    </div>
  );
}

export function ModelsSection({ onChangeLanguages }: { onChangeLanguages: () => void }) {
  const { t } = useTranslation();
  const loading = useModelStore((s) => s.loading && !s.initialized);
  return (
    <section className="adv-group">
      <div className="hist-head">
        <h2 className="adv-group-title">{t('settings.models.title')}</h2>
        <button type="button" className="kv-button" onClick={onChangeLanguages}>
          {t('settings.models.changeLanguages')}
        </button>
      </div>
      {loading ? <Spinner /> : <RetiredNotice />}
    </section>
  );
}
