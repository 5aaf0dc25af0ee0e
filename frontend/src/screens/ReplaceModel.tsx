// Choosing another model in place of a retired one: the model picker for the settings' spoken
// languages; once the chosen model is on disk it is used and the retired models are removed.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { usePerformanceKind } from '../catalog/performance';
import { choose } from '../models/entries';
import { ModelPicker } from '../models/ModelPicker';
import { memoOffers } from '../models/offers';
import { clearOnboardingProgress, useOnboardingStore } from '../models/onboardingStore';
import { usePickerOps } from '../models/usePicker';
import { useModelStore } from '../stores/modelStore';
import { useSettingsStore } from '../stores/settingsStore';
import type { RetiredModel } from '../theme/bindings/types.gen';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

async function deleteRetiredModels(): Promise<void> {
  let retired: RetiredModel[] = [];
  try {
    retired = await commands.getRetiredModels();
  } catch (failure) {
    console.error('Failed to list retired models:', failure);
  }
  for (const r of retired) {
    try {
      await unwrap(commands.deleteRetiredModel(r.id));
    } catch (failure) {
      console.error('Failed to delete retired model', r.id, failure);
    }
  }
}

// What keeps the screen from going on: the settings did not load, or the downloaded pick could
// not be put in use. Either is shown with a retry, since nothing else would move the screen on.
type Stuck = 'settings' | 'select' | null;

export function ReplaceModel({ onBack, onDone }: { onBack: () => void; onDone: () => void }) {
  const { t } = useTranslation();
  const models = useModelStore((s) => s.models);
  const kind = usePerformanceKind();
  const languages = useOnboardingStore((s) => s.languages);
  const downloadId = useOnboardingStore((s) => s.downloadId);
  const [opened, setOpened] = useState(false);
  const [stuck, setStuck] = useState<Stuck>(null);
  const [loadingSettings, setLoadingSettings] = useState(false);
  const finishing = useRef(false);

  useEffect(() => {
    void useModelStore.getState().initialize();
  }, []);

  // The picker starts afresh for the languages the user speaks as the settings say now; a read
  // that fails (or never answers within the call's limit) is offered again.
  const loadSettings = useCallback(async () => {
    setStuck(null);
    setLoadingSettings(true);
    const ok = await useSettingsStore.getState().refreshSettings();
    setLoadingSettings(false);
    const spoken = useSettingsStore.getState().settings?.spoken_languages;
    if (!ok || !Array.isArray(spoken)) {
      setStuck('settings');
      return;
    }
    const store = useOnboardingStore.getState();
    store.reset(false);
    store.set({ languages: spoken.filter((l): l is string => typeof l === 'string'), modelId: null, extraModelId: null, downloadId: null });
    setOpened(true);
  }, []);
  useEffect(() => {
    void loadSettings();
  }, [loadSettings]);

  const offers = memoOffers(languages, kind, models);
  const ops = usePickerOps(offers);

  const finish = useCallback(
    async (storeId: string) => {
      if (finishing.current) return;
      finishing.current = true;
      setStuck(null);
      if (!(await useModelStore.getState().selectModel(storeId))) {
        finishing.current = false;
        setStuck('select');
        return;
      }
      clearOnboardingProgress();
      await deleteRetiredModels();
      onDone();
    },
    [onDone],
  );

  // Once the chosen model is downloaded it becomes the one in use.
  const downloadModel = downloadId ? offers.offered.find((m) => m.id === downloadId) : undefined;
  const ready = downloadModel ? ops.downloadState(downloadModel).state === 'ready' : false;
  const pickId = opened && ready && downloadModel ? offers.infoFor(downloadModel)!.id : null;
  useEffect(() => {
    if (pickId) void finish(pickId);
  }, [pickId, finish]);

  const onChoose = (id: string) => {
    const current = useOnboardingStore.getState().downloadId;
    if (!choose(ops, id, current)) return;
    useOnboardingStore.getState().set({ modelId: id, downloadId: id });
  };

  const problem =
    stuck === 'settings' ? (
      <div className="kv-screen-problem" role="alert">
        <span>{t('kvisl_common.settingsLoadFailed')}</span>
        <span className="kv-screen-problem-actions">
          <button type="button" className="kv-button" onClick={onBack}>
            {t('kvisl_onboarding.back')}
          </button>
          <button type="button" className="kv-button kv-button-primary" onClick={() => void loadSettings()}>
            {t('kvisl_common.retry')}
          </button>
        </span>
      </div>
    ) : stuck === 'select' && pickId ? (
      <div className="kv-screen-problem" role="alert">
        <span>{t('onboarding.errors.selectModel')}</span>
        <button type="button" className="kv-button" onClick={() => void finish(pickId)}>
          {t('kvisl_common.retry')}
        </button>
      </div>
    ) : null;

  if (!opened)
    return (
      <main className="kvisla mo kv-screen" data-screen="replaceModel" aria-busy={loadingSettings}>
        {problem && <div className="kv-screen-card">{problem}</div>}
      </main>
    );
  return (
    <main className="kvisla mo" data-screen="replaceModel">
      <ModelPicker offers={offers} onBack={onBack} onChoose={onChoose} notice={problem} />
    </main>
  );
}
