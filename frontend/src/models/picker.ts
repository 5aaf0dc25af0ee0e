// The picker's choices: which model is selected, which extra card shows, what the primary button
// and the hint say.
import type { Pick } from '../catalog/recommend';
import type { DownloadState } from './entries';

export function selectedId(modelId: string | null, downloadId: string | null, pickList: Pick[]): string | null {
  if (pickList.length === 0) return null;
  return modelId ?? downloadId ?? (pickList.find((p) => p.role === 'pick') ?? pickList[0]).model.id;
}

// A model chosen from the full table stays as an extra card until another one replaces it.
export function extraId(selected: string | null, pickList: Pick[], storedExtra: string | null): string | null {
  const isPick = (id: string | null) => id !== null && pickList.some((p) => p.model.id === id);
  if (selected !== null && !isPick(selected)) return selected;
  return isPick(storedExtra) ? null : storedExtra;
}

export type Primary = { key: 'onboarding.shell.continue' } | { key: 'onboarding.model.downloadInstead' | 'onboarding.model.download'; size: true };

export interface PrimaryFacts {
  selected: string;
  selectedState: DownloadState;
  downloadId: string | null;
  // The download model's state, when it is another model.
  otherState: DownloadState | null;
}

export function otherDownloading(f: PrimaryFacts): boolean {
  return f.downloadId !== null && f.downloadId !== f.selected && f.otherState?.state === 'downloading';
}

export function primaryButton(f: PrimaryFacts): Primary {
  const isDownloadModel = f.downloadId === f.selected;
  if (f.selectedState.state === 'ready' || (isDownloadModel && f.selectedState.state !== 'failed' && f.selectedState.state !== 'none'))
    return { key: 'onboarding.shell.continue' };
  return { key: otherDownloading(f) ? 'onboarding.model.downloadInstead' : 'onboarding.model.download', size: true };
}

export type Hint = { kind: 'pauses' } | { kind: 'hint' } | null;

export function hintFor(f: PrimaryFacts): Hint {
  if (otherDownloading(f)) return { kind: 'pauses' };
  return primaryButton(f).key === 'onboarding.shell.continue' ? null : { kind: 'hint' };
}
