// The picker's link to the model store: each offered model's download state and the actions
// that start and cancel downloads.
import { useCallback, useMemo } from 'react';
import type { CatalogModel } from '../catalog/catalog';
import { useModelStore } from '../stores/modelStore';
import { downloadStateOf, withFailure, type ChooseOps, type DownloadState } from './entries';
import type { Offers } from './offers';
import { useOnboardingStore } from './onboardingStore';

export interface PickerOps extends ChooseOps {
  downloadState: (model: CatalogModel) => DownloadState;
}

export function usePickerOps(offers: Offers): PickerOps {
  const downloadingModels = useModelStore((s) => s.downloadingModels);
  const verifyingModels = useModelStore((s) => s.verifyingModels);
  const downloadProgress = useModelStore((s) => s.downloadProgress);
  const downloadId = useOnboardingStore((s) => s.downloadId);
  const downloadFailed = useOnboardingStore((s) => s.downloadFailed);
  const preview = useOnboardingStore((s) => s.preview);

  const downloadState = useCallback(
    (model: CatalogModel) =>
      withFailure(downloadStateOf(offers.infoFor(model), { downloadingModels, verifyingModels, downloadProgress }), model.id, downloadId, downloadFailed),
    [offers, downloadingModels, verifyingModels, downloadProgress, downloadId, downloadFailed],
  );

  // The failure check reads the state when the answer arrives: a download replaced meanwhile
  // does not count as failed.
  const startDownload = useCallback(
    (model: CatalogModel) => {
      const info = offers.infoFor(model);
      if (!info || useOnboardingStore.getState().preview) return;
      useOnboardingStore.getState().set({ downloadFailed: false });
      void useModelStore
        .getState()
        .downloadModel(info.id)
        .then((ok) => {
          if (ok) return;
          const now = useModelStore.getState().models.find((m) => m.id === info.id);
          if (!now?.is_downloaded && useOnboardingStore.getState().downloadId === model.id) useOnboardingStore.getState().set({ downloadFailed: true });
        });
    },
    [offers],
  );

  return useMemo(
    () => ({
      offered: offers.offered,
      infoFor: offers.infoFor,
      downloadState,
      startDownload: preview ? () => {} : startDownload,
      cancelDownload: preview ? () => {} : (id: string) => void useModelStore.getState().cancelDownload(id),
    }),
    [offers, downloadState, startDownload, preview],
  );
}
