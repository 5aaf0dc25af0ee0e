// What the readiness badge in the sidebar says: whether dictation can run now, and if not, why.
import { createContext, useContext } from 'react';
import type { SkyStatus } from '../theme/bindings/types.gen';

export type ModelState = 'ukjent' | 'laster' | 'feil' | 'klar';

export type { SkyStatus };

export interface DownloadProgress {
  model_id: string;
  downloaded?: number;
  total?: number;
  percentage?: number | null;
  bytes_per_sec?: number | null;
}

export interface ReadinessInput {
  micDenied: boolean;
  sky: SkyStatus | null;
  signedIn: boolean | null;
  online: boolean;
  modelState: ModelState;
  currentModel: string;
  downloading: Iterable<string>;
  verifying: Iterable<string>;
  progress: Record<string, DownloadProgress | undefined>;
}

export type Readiness =
  | { kind: 'tillatelse'; mangler: 'mikrofon' }
  | { kind: 'sky'; grunn: 'konto' | 'nett' }
  | { kind: 'feil' }
  | { kind: 'laster_ned'; percent: number | null }
  | { kind: 'laster' }
  | null;

export type BadgeTone = 'mote' | 'venter' | 'feil' | null;

// The cloud stands in for a local model that cannot write.
export function cloudCovers(sky: SkyStatus | null): boolean {
  return !!sky && sky.i_bruk === true && sky.lokal_klar === false;
}

// The average of every running download, a verifying one counting 99; unknown as soon as one
// download has no percentage yet, so the bar never jumps backwards.
export function downloadPercent(ids: string[], verifying: Set<string>, progress: ReadinessInput['progress']): number | null {
  let sum = 0;
  for (const id of ids) {
    if (verifying.has(id)) {
      sum += 99;
      continue;
    }
    const p = progress[id]?.percentage;
    if (typeof p !== 'number' || !Number.isFinite(p)) return null;
    sum += p;
  }
  return Math.min(99, Math.max(0, Math.floor(sum / ids.length)));
}

export function readiness(input: ReadinessInput): Readiness {
  if (input.micDenied) return { kind: 'tillatelse', mangler: 'mikrofon' };
  const covers = cloudCovers(input.sky);
  if (covers) {
    // Only a reason that stops the cloud is worth a badge; otherwise the cloud writes.
    if (input.signedIn === false) return { kind: 'sky', grunn: 'konto' };
    if (!input.online) return { kind: 'sky', grunn: 'nett' };
  }
  if (input.modelState === 'feil' && !covers) return { kind: 'feil' };
  const verifying = new Set(input.verifying);
  let ids = [...new Set([...input.downloading, ...verifying, ...Object.keys(input.progress)])];
  if (input.currentModel) ids = ids.filter((id) => id === input.currentModel);
  if (ids.length > 0) return { kind: 'laster_ned', percent: downloadPercent(ids, verifying, input.progress) };
  if (input.modelState === 'laster' && !covers) return { kind: 'laster' };
  return null;
}

export function badgeTone(meetingRecording: boolean, state: Readiness): BadgeTone {
  if (meetingRecording) return 'mote';
  if (!state) return null;
  return state.kind === 'laster' || state.kind === 'laster_ned' ? 'venter' : 'feil';
}

// The model state follows the back end's model events.
export function nextModelState(current: ModelState, eventType: string | undefined): ModelState {
  switch (eventType) {
    case 'loading_started':
      return 'laster';
    case 'loading_failed':
      return 'feil';
    case 'loading_completed':
    case 'unloaded':
      return 'klar';
    default:
      return current;
  }
}

// The badge's tone as the shell shows it, for the pages that say whether dictation is ready.
// Outside a shell it is unknown, which is not ready.
export const BadgeToneContext = createContext<BadgeTone | undefined>(undefined);

// Ready to dictate: the badge shows no tone.
export function useDictationReady(): boolean {
  return useContext(BadgeToneContext) === null;
}
