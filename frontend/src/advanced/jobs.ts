// The re-transcription jobs as the advanced page reads them.
import { useEffect } from 'react';
import { useTranscriptionJobStore, type JobStatus, type RunningJob } from '../stores/transcriptionJobStore';

export function useTranslationJobs(): { any: boolean; running: boolean; runningJob: RunningJob | null; jobs: Record<string, JobStatus> } {
  const jobs = useTranscriptionJobStore((s) => s.jobs);
  useEffect(() => useTranscriptionJobStore.getState().initialize(), []);
  const runningJob = Object.values(jobs).find((j): j is RunningJob => j.state === 'running') ?? null;
  return { any: Object.keys(jobs).length > 0, running: runningJob !== null, runningJob, jobs };
}
