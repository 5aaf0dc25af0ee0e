// Replaces retired speech models with their newer versions.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Check } from 'lucide-react';
import { notifyError } from '../lib/notify';
import { useModelStore } from '../stores/modelStore';
import { pairReplacements, primaryAction, timeLeft, type MigrationPair, type MigrationModel, type RetiredModel } from './migration';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

type RowState = 'idle' | 'busy' | 'done' | 'failed';

function sizeText(mb: number, unknown: string): string {
  if (!(mb > 0)) return unknown;
  return mb >= 1024 ? `${(mb / 1024).toFixed(1).replace('.', ',')} GB` : `${Math.round(mb)} MB`;
}

function durationText(seconds: number): string {
  return seconds >= 60 ? `${Math.ceil(seconds / 60)} min` : `${seconds} s`;
}

export interface ModelMigrationProps {
  inUse: RetiredModel | null;
  onDone: () => void;
  onChooseAnother: () => void;
}

export function ModelMigration({ inUse, onDone, onChooseAnother }: ModelMigrationProps) {
  const { t } = useTranslation();
  const models = useModelStore((s) => s.models) as unknown as MigrationModel[];
  const initialized = useModelStore((s) => s.initialized);
  const downloading = useModelStore((s) => s.downloadingModels);
  const verifying = useModelStore((s) => s.verifyingModels);
  const progress = useModelStore((s) => s.downloadProgress);
  const [retired, setRetired] = useState<RetiredModel[] | null>(null);
  const [chosen, setChosen] = useState<Set<string>>(() => new Set(inUse ? [inUse.id] : []));
  const [started, setStarted] = useState(false);
  const [rows, setRows] = useState<Record<string, RowState>>({});
  const [selecting, setSelecting] = useState(false);
  const finishing = useRef(false);

  useEffect(() => {
    if (!initialized) return;
    let alive = true;
    commands.getRetiredModels().then(
      (list) => alive && setRetired(Array.isArray(list) ? list : []),
      (failure) => {
        console.error('Failed to list retired models:', failure);
        if (alive) onChooseAnother();
      },
    );
    return () => {
      alive = false;
    };
  }, [initialized, onChooseAnother]);

  const pairs = useMemo(() => pairReplacements(retired ?? [], models, inUse?.id ?? null), [retired, models, inUse]);

  const startDownloads = async (only?: MigrationPair) => {
    setStarted(true);
    const store = useModelStore.getState();
    for (const p of only ? [only] : pairs.filter((x) => chosen.has(x.retired.id))) {
      if (p.replacement.is_downloaded) continue;
      setRows((r) => ({ ...r, [p.retired.id]: 'idle' }));
      if (!(await store.downloadModel(p.replacement.id))) setRows((r) => ({ ...r, [p.retired.id]: 'failed' }));
    }
  };

  // Finish each chosen row once its replacement is on disk: switch to it first when the retired
  // model is the one in use, then remove the retired model.
  useEffect(() => {
    if (!started) return;
    for (const p of pairs) {
      const id = p.retired.id;
      if (!chosen.has(id) || rows[id] === 'done' || rows[id] === 'failed' || rows[id] === 'busy') continue;
      const ready = p.replacement.is_downloaded && !downloading.has(p.replacement.id) && !verifying.has(p.replacement.id);
      if (!ready) continue;
      setRows((r) => ({ ...r, [id]: 'busy' }));
      void (async () => {
        if (id === inUse?.id) {
          setSelecting(true);
          const ok = await useModelStore.getState().selectModel(p.replacement.id);
          setSelecting(false);
          if (!ok) {
            notifyError('onboarding.errors.selectModel');
            setRows((r) => ({ ...r, [id]: 'failed' }));
            return;
          }
        }
        try {
          await unwrap(commands.deleteRetiredModel(id));
        } catch (failure) {
          console.error('Failed to delete retired model', id, failure);
        }
        setRows((r) => ({ ...r, [id]: 'done' }));
      })();
    }
  }, [started, pairs, chosen, rows, downloading, verifying, inUse]);

  // Every chosen row settled and the model in use replaced: remove the retired models nobody
  // chose and leave.
  useEffect(() => {
    if (!started || finishing.current || retired === null) return;
    const picked = pairs.filter((p) => chosen.has(p.retired.id));
    if (picked.length === 0) return;
    const settled = picked.every((p) => rows[p.retired.id] === 'done' || rows[p.retired.id] === 'failed');
    const inUseDone = !inUse || rows[inUse.id] === 'done' || !picked.some((p) => p.retired.id === inUse.id);
    if (!settled || !inUseDone) return;
    finishing.current = true;
    void (async () => {
      for (const r of retired) {
        if (chosen.has(r.id)) continue;
        await unwrap(commands.deleteRetiredModel(r.id)).catch((e) => console.error('Failed to delete retired model', r.id, e));
      }
      onDone();
    })();
  }, [started, pairs, chosen, rows, inUse, retired, onDone]);

  if (retired === null) return <main className="kv-screen kv-migration" aria-busy="true" />;

  const action = primaryAction(pairs, chosen);
  const running = pairs.filter((p) => chosen.has(p.retired.id) && !p.replacement.is_downloaded && rows[p.retired.id] !== 'failed');
  const left = timeLeft(running.map((p) => ({ size_mb: p.replacement.size_mb, progress: progress[p.replacement.id] as never })));
  const hint = selecting
    ? t('common.loading')
    : started && left.seconds !== null && left.bytesPerSec !== null
      ? `${durationText(left.seconds)} · ${sizeText(left.bytesPerSec / 1_048_576, '')}/s`
      : '';

  return (
    <main className="kv-screen kv-migration">
      <div className="kv-screen-card">
        <h1 className="kv-tilgang-title">{t('onboarding.migration.title')}</h1>
        <p className="kv-tilgang-lead">{t('onboarding.migration.description')}</p>
        <ul className="kv-migration-rows">
          {pairs.map((p) => {
            const id = p.retired.id;
            const state = rows[id];
            const pct = progress[p.replacement.id]?.percentage;
            const isDownloading = downloading.has(p.replacement.id) || verifying.has(p.replacement.id);
            return (
              <li key={id} className="kv-migration-row" data-row={id} data-state={state ?? 'idle'}>
                {pairs.length > 1 && (
                  <input
                    type="checkbox"
                    aria-label={p.replacement.name}
                    checked={chosen.has(id)}
                    disabled={started}
                    onChange={(e) =>
                      setChosen((c) => {
                        const next = new Set(c);
                        if (e.target.checked) next.add(id);
                        else next.delete(id);
                        return next;
                      })
                    }
                  />
                )}
                <div className="kv-migration-names">
                  <div className="kv-migration-name">{p.replacement.name}</div>
                  <div className="kv-migration-replaces">
                    {t('onboarding.migration.replaces', { name: p.retired.name })}
                    <span className="kv-tag">{t('onboarding.migration.oldFormat')}</span>
                  </div>
                </div>
                <div className="kv-migration-state">
                  {state === 'failed' ? (
                    <>
                      <span className="kv-failed">{t('onboarding.migration.failed')}</span>
                      <button type="button" className="kv-button" onClick={() => void startDownloads(p)}>
                        {t('onboarding.migration.retry')}
                      </button>
                    </>
                  ) : state === 'done' || (p.replacement.is_downloaded && !isDownloading) ? (
                    <Check size={16} className="kv-ready-mark" aria-hidden="true" />
                  ) : isDownloading && typeof pct === 'number' ? (
                    <span className="kv-ring" style={{ ['--p' as string]: String(pct) }}>
                      {Math.floor(pct)} %
                    </span>
                  ) : (
                    <span className="kv-size">{sizeText(p.replacement.size_mb, t('kvisl_common.unknownSize'))}</span>
                  )}
                </div>
              </li>
            );
          })}
        </ul>
        <div className="kv-migration-hint" aria-live="polite">
          {hint}
        </div>
        <div className="kv-tilgang-actions">
          <button type="button" className="kv-button" onClick={onChooseAnother}>
            {t('onboarding.migration.chooseAnother')}
          </button>
          <button
            type="button"
            className="kv-button kv-button-primary"
            disabled={started && action.key !== 'chooseAnother'}
            onClick={() => {
              if (action.key === 'chooseAnother') onChooseAnother();
              else void startDownloads();
            }}
          >
            {action.key === 'download'
              ? t('onboarding.migration.download', { size: sizeText(action.mb, t('kvisl_common.unknownSize').toLocaleLowerCase()) })
              : t(`onboarding.migration.${action.key}`)}
          </button>
        </div>
      </div>
    </main>
  );
}
