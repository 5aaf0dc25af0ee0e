// Re-transcriptions of history entries that are queued or running.
import { create } from 'zustand';
import { listen, type Unlisten } from '../theme/ipc';
import { notifyError } from '../lib/notify';
import type { TranscriptionJob, TranscriptionJobStatus } from '../theme/bindings/types.gen';

// The store keeps only the jobs still to come or under way; a finished or failed one leaves it.
export type JobStatus = Extract<TranscriptionJobStatus, { state: 'queued' | 'running' }>;
export type RunningJob = Extract<TranscriptionJobStatus, { state: 'running' }>;

export interface TranscriptionJobState {
  jobs: Record<string, JobStatus>;
  initialized: boolean;
  initialize: () => void;
}

let stop: Unlisten | null = null;

export const useTranscriptionJobStore = create<TranscriptionJobState>()((set, get) => ({
  jobs: {},
  initialized: false,
  initialize: () => {
    if (get().initialized) return;
    set({ initialized: true });
    stop = listen<TranscriptionJob>('transcription-job', (e) => {
      const { entry_id, status } = e.payload ?? ({} as Partial<TranscriptionJob>);
      if (entry_id === undefined || !status) return;
      const id = String(entry_id);
      if (status.state === 'queued' || status.state === 'running') {
        set((s) => ({ jobs: { ...s.jobs, [id]: status } }));
        return;
      }
      set((s) => {
        const jobs = { ...s.jobs };
        delete jobs[id];
        return { jobs };
      });
      if (status.state === 'failed') {
        console.error('Transcription of entry', id, 'failed:', status);
        notifyError('settings.history.transcribeFailed');
      }
    });
  },
}));

export const anyJobRunning = (s: TranscriptionJobState): boolean => Object.keys(s.jobs).length > 0;

export function resetTranscriptionJobStoreForTests(): void {
  stop?.();
  stop = null;
  useTranscriptionJobStore.setState({ jobs: {}, initialized: false });
}
