// Choosing another model in place of a retired one: the model picker for the settings' spoken
// languages; once the chosen model is on disk it is used and the retired models are removed.
import { useCallback, useEffect, useRef, useState } from 'react';
import { usePerformanceKind } from '../catalog/performance';
import { choose } from '../models/entries';
import { ModelPicker } from '../models/ModelPicker';
import { memoOffers } from '../models/offers';
import { clearOnboardingProgress, useOnboardingStore } from '../models/onboardingStore';
import { usePickerOps } from '../models/usePicker';
import { useModelStore } from '../stores/modelStore';
import { useSettingsStore } from '../stores/settingsStore';
import { invoke } from '../theme/ipc';
import type { RetiredModel } from '../theme/bindings/types.gen';

async function deleteRetiredModels(): Promise<void> {
  let retired: RetiredModel[] = [];
  try {
    retired = await invoke<RetiredModel[]>('get_retired_models');
  } catch (failure) {
    console.error('Failed to list retired models:', failure);
  }
  for (const r of retired) {
    try {
      await invoke('delete_retired_model', { modelId: r.id });
    } catch (failure) {
      console.error('Failed to delete retired model', r.id, failure);
    }
  }
}

export function ReplaceModel({ onBack, onDone }: { onBack: () => void; onDone: () => void }) {
  const spoken = useSettingsStore((s) => s.settings?.spoken_languages);
  const models = useModelStore((s) => s.models);
  const kind = usePerformanceKind();
  const languages = useOnboardingStore((s) => s.languages);
  const downloadId = useOnboardingStore((s) => s.downloadId);
  const [opened, setOpened] = useState(false);
  const finishing = useRef(false);

  useEffect(() => {
    void useModelStore.getState().initialize();
  }, []);

  // The picker starts afresh for the languages the user speaks.
  useEffect(() => {
    if (opened || !Array.isArray(spoken)) return;
    const store = useOnboardingStore.getState();
    store.reset(false);
    store.set({ languages: spoken.filter((l): l is string => typeof l === 'string'), modelId: null, extraModelId: null, downloadId: null });
    setOpened(true);
  }, [spoken, opened]);

  const offers = memoOffers(languages, kind, models);
  const ops = usePickerOps(offers);

  const finish = useCallback(
    async (storeId: string) => {
      if (finishing.current) return;
      finishing.current = true;
      if (!(await useModelStore.getState().selectModel(storeId))) {
        finishing.current = false;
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
  useEffect(() => {
    if (opened && ready && downloadModel) void finish(offers.infoFor(downloadModel)!.id);
  }, [opened, ready, downloadModel, offers, finish]);

  const onChoose = (id: string) => {
    const current = useOnboardingStore.getState().downloadId;
    if (!choose(ops, id, current)) return;
    useOnboardingStore.getState().set({ modelId: id, downloadId: id });
  };

  if (!opened) return <main className="kvisla mo" data-screen="replaceModel" />;
  return (
    <main className="kvisla mo" data-screen="replaceModel">
      <ModelPicker offers={offers} onBack={onBack} onChoose={onChoose} />
    </main>
  );
}
