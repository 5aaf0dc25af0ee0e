// The models step's downloads: the machine's speech models through the model store, the local
// polish model through its own commands, and the rows that show them.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { listen } from '../theme/ipc';
import { pagePlatform } from '../lib/platform';
import { useModelStore } from '../stores/modelStore';
import {
  FINPUSS,
  FINPUSS_GUESS_BYTES,
  SpeedMeter,
  finpussRow,
  smooth,
  speechReady as allSpeechDone,
  speechRow,
  tierFrom,
  tierModels,
  type FinpussState,
  type Row,
  type Tier,
} from './downloads';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export const FINPUSS_POLL_MS = 1_000;
export const LEFT_TICK_MS = 1_000;

export interface Downloads {
  tier: Tier | null;
  rows: Row[];
  speechReady: boolean;
  // Seconds left per downloading row, once its speed is known.
  left: Record<string, number>;
  retry: (id: string) => void;
}

const PREVIEW_ROWS: Row[] = [
  { id: 'nb-whisper-medium-verbatim-q5_0', status: 'downloading', done: 240_000_000, total: 539_212_484, speed: 12_000_000 },
  { id: 'nb-whisper-base-q5_0', status: 'waiting', done: 0, total: 59_707_625, speed: null },
  { id: FINPUSS, status: 'waiting', done: 0, total: FINPUSS_GUESS_BYTES, speed: null },
];

type PolishState = FinpussState | null | 'failed';

async function readFinpuss(): Promise<PolishState> {
  try {
    return await commands.kvislFinpussStatus();
  } catch {
    return 'failed';
  }
}

export function useDownloads(active: boolean, preview = false): Downloads {
  const models = useModelStore((s) => s.models);
  const downloading = useModelStore((s) => s.downloadingModels);
  const verifying = useModelStore((s) => s.verifyingModels);
  const progress = useModelStore((s) => s.downloadProgress);
  const currentModel = useModelStore((s) => s.currentModel);

  const [tier, setTier] = useState<Tier | null>(null);
  const [failed, setFailed] = useState<Set<string>>(new Set());
  const [polish, setPolish] = useState<PolishState>(null);
  const [polishFailed, setPolishFailed] = useState(false);
  const [polishSpeed, setPolishSpeed] = useState<number | null>(null);
  const [left, setLeft] = useState<Record<string, number>>({});
  const lastTotals = useRef<Record<string, number>>({});
  const meter = useRef(new SpeedMeter());
  const started = useRef(false);
  const alive = useRef(true);
  const run = active && !preview;

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  for (const [id, p] of Object.entries(progress)) if (p.total > 0) lastTotals.current[id] = p.total;

  const markFailed = useCallback((id: string, on: boolean) => {
    setFailed((s) => {
      if (s.has(id) === on) return s;
      const next = new Set(s);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });
  }, []);

  const samplePolish = useCallback((bytes: number) => {
    const now = performance.now();
    meter.current.sample(now, bytes);
    setPolishSpeed(meter.current.shown(now));
  }, []);

  const refreshPolish = useCallback(async () => {
    const status = await readFinpuss();
    if (!alive.current) return status;
    setPolish(status);
    if (status !== 'failed' && status?.downloading) samplePolish(status.downloaded_bytes);
    return status;
  }, [samplePolish]);

  const downloadPolish = useCallback(async () => {
    setPolishFailed(false);
    try {
      await unwrap(commands.kvislFinpussDownload());
    } catch {
      if (alive.current) setPolishFailed(true);
    }
    if (alive.current) await refreshPolish();
  }, [refreshPolish]);

  const downloadSpeech = useCallback(
    async (id: string) => {
      markFailed(id, false);
      const ok = await useModelStore.getState().downloadModel(id);
      if (!ok && alive.current) markFailed(id, true);
    },
    [markFailed],
  );

  // The machine's tier and the model list.
  useEffect(() => {
    if (!run) return;
    void useModelStore.getState().initialize();
    let live = true;
    commands.kvislMachineTier().then(
      (value) => live && setTier(tierFrom({ ok: true, value }, pagePlatform())),
      () => live && setTier(tierFrom({ ok: false }, pagePlatform())),
    );
    return () => {
      live = false;
    };
  }, [run]);

  // The events: a failed speech download marks its row; polish progress moves its row.
  useEffect(() => {
    if (!run) return;
    const offFailed = listen<{ model_id?: string }>('model-download-failed', ({ payload }) => {
      if (typeof payload?.model_id === 'string') markFailed(payload.model_id, true);
    });
    const offPolish = listen<{ downloaded?: number; total?: number }>('kvisl-finpuss-download-progress', ({ payload }) => {
      const done = Number(payload?.downloaded) || 0;
      const total = Number(payload?.total) || FINPUSS_GUESS_BYTES;
      setPolishFailed(false);
      setPolish({ model_downloaded: false, model_bytes: total, downloading: true, downloaded_bytes: done });
      samplePolish(done);
    });
    return () => {
      offFailed();
      offPolish();
    };
  }, [run, markFailed, samplePolish]);

  // Start once the tier and the models are known.
  useEffect(() => {
    if (!run || !tier || models.length === 0 || started.current) return;
    started.current = true;
    const store = useModelStore.getState();
    for (const id of tierModels(tier)) {
      const model = store.models.find((m) => m.id === id);
      if (model?.is_downloaded || store.downloadingModels.has(id)) continue;
      void downloadSpeech(id);
    }
    void (async () => {
      const status = await refreshPolish();
      if (status === 'failed' || !alive.current) return;
      if (!status || (!status.model_downloaded && !status.downloading)) await downloadPolish();
    })();
  }, [run, tier, models, downloadSpeech, downloadPolish, refreshPolish]);

  const polishDownloading = polish !== 'failed' && !!polish?.downloading;
  useEffect(() => {
    if (!run || !polishDownloading) return;
    const timer = setInterval(() => void refreshPolish(), FINPUSS_POLL_MS);
    return () => clearInterval(timer);
  }, [run, polishDownloading, refreshPolish]);

  const rows = useMemo<Row[]>(() => {
    if (preview) return PREVIEW_ROWS;
    if (!tier) return [];
    const speech = tierModels(tier).map((id) =>
      speechRow(id, {
        model: models.find((m) => m.id === id),
        downloading: downloading.has(id),
        verifying: verifying.has(id),
        progress: progress[id],
        failed: failed.has(id),
        lastTotal: lastTotals.current[id],
      }),
    );
    const polishRow = finpussRow(polish, polishFailed);
    if (polishRow.status === 'downloading') polishRow.speed = polishSpeed;
    return [...speech, polishRow];
  }, [preview, tier, models, downloading, verifying, progress, failed, polish, polishFailed, polishSpeed]);

  // Time left of each downloading row, from a running average of its speed.
  const rowsRef = useRef(rows);
  rowsRef.current = rows;
  const anyDownloading = rows.some((r) => r.status === 'downloading');
  useEffect(() => {
    if (!anyDownloading || preview) return;
    const averages: Record<string, number | null> = {};
    const timer = setInterval(() => {
      const next: Record<string, number> = {};
      for (const r of rowsRef.current) {
        if (r.status !== 'downloading' || r.speed === null || r.speed <= 0) continue;
        averages[r.id] = smooth(averages[r.id] ?? null, r.speed);
        next[r.id] = Math.max(0, r.total - r.done) / averages[r.id]!;
      }
      setLeft(next);
    }, LEFT_TICK_MS);
    return () => clearInterval(timer);
  }, [anyDownloading, preview]);

  const ready = preview || allSpeechDone(tier, rows);

  // The tier's first model becomes the one in use once every speech model is in place.
  const selecting = useRef<string | null>(null);
  useEffect(() => {
    if (!run || !ready || !tier) return;
    const first = tierModels(tier)[0];
    if (currentModel === first || selecting.current === first) return;
    selecting.current = first;
    void useModelStore
      .getState()
      .selectModel(first)
      .then((ok) => {
        if (!ok) selecting.current = null;
      });
  }, [run, ready, tier, currentModel]);

  const retry = useCallback(
    (id: string) => {
      if (id === FINPUSS) void downloadPolish();
      else void downloadSpeech(id);
    },
    [downloadPolish, downloadSpeech],
  );

  return { tier, rows, speechReady: ready, left: anyDownloading ? left : {}, retry };
}
