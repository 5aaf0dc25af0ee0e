// The models section: its header, the retired-model notice and the model table.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { ArrowDownToLine, Info, Lock, RefreshCw, Trash2, X } from 'lucide-react';
import { languageName, suggestedLanguages } from '../catalog/languages';
import { usePerformanceKind } from '../catalog/performance';
import type { Grading } from '../catalog/recommend';
import { NO_FILTERS, isSearching, matches, type Filters, type TableEntry } from '../models/entries';
import { catalogModelOf, memoOffers } from '../models/offers';
import { Bars } from '../models/Marks';
import { ModelRow } from '../models/ModelRow';
import { ModelTable, type TableSection } from '../models/ModelTable';
import { translatedText } from '../models/texts';
import '../models/models.css';
import { useSettingsStore } from '../stores/settingsStore';
import { useTranslationJobs } from './jobs';
import { YOURS_SHOWN, activateModel, cancelTarget, modelLists, rankFor, rowState, sectionEntries, shownSections, useModelSwitch, type SwitchOps } from './modelLists';
import { useTranslation } from 'react-i18next';
import { notifyError, notifySuccess } from '../lib/notify';
import { useModelStore } from '../stores/modelStore';
import { Spinner } from './rows';
import { sizeText } from './sizes';
import type { RetiredModel } from '../theme/bindings/types.gen';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export function RetiredNotice() {
  const { t, i18n } = useTranslation();
  const currentModel = useModelStore((s) => s.currentModel);
  const [retired, setRetired] = useState<RetiredModel[]>([]);
  const [busy, setBusy] = useState(false);
  const read = useCallback(async () => {
    try {
      const list = await commands.getRetiredModels();
      setRetired(Array.isArray(list) ? list : []);
    } catch (error) {
      console.error('Failed to list retired models:', error);
    }
  }, []);
  useEffect(() => void read(), [read]);
  const shown = retired.filter((m) => m.id !== currentModel);
  if (shown.length === 0) return null;
  const total = shown.reduce((sum, m) => sum + m.size_mb, 0);
  const remove = async () => {
    setBusy(true);
    let all = true;
    for (const m of shown) {
      try {
        await unwrap(commands.deleteRetiredModel(m.id));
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

const GRADE_BOUNDS = [5, 10, 20, 30];
const SPEED_BOUNDS = [2, 3.5, 7.5, 20];

function Legend({ tier }: { tier: Grading['tier'] }) {
  const { t, i18n } = useTranslation();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    if (!open) return;
    const onKey = (e: globalThis.KeyboardEvent) => e.key === 'Escape' && setOpen(false);
    const onPress = (e: PointerEvent) => !box.current?.contains(e.target as Node) && setOpen(false);
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('pointerdown', onPress);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('pointerdown', onPress);
    };
  }, [open]);
  const n = (v: number) => new Intl.NumberFormat(i18n.language.startsWith('nb') || i18n.language.startsWith('no') ? 'nb-NO' : i18n.language, { maximumFractionDigits: 1 }).format(v);
  const grades = ['A', 'B', 'C', 'D', 'F'].map((letter, i) => ({
    letter,
    band:
      i === 0
        ? t('modelTable.rubric.under', { max: n(GRADE_BOUNDS[0]) })
        : i === 4
          ? t('modelTable.rubric.over', { min: n(GRADE_BOUNDS[3]) })
          : t('modelTable.rubric.between', { min: n(GRADE_BOUNDS[i - 1]), max: n(GRADE_BOUNDS[i]) }),
  }));
  const speeds = [4, 3, 2, 1].map((level, i) => ({
    level,
    band: i === 0 ? t('modelTable.rubric.underSeconds', { max: n(SPEED_BOUNDS[0]) }) : t('modelTable.rubric.betweenSeconds', { min: n(SPEED_BOUNDS[i - 1]), max: n(SPEED_BOUNDS[i]) }),
  }));
  return (
    <span className="adv-legend" ref={box}>
      <button type="button" className="adv-icon-button" aria-expanded={open} aria-label={t('settings.models.legend.open')} title={t('settings.models.legend.open')} onClick={() => setOpen(!open)}>
        <Info size={14} />
      </button>
      {open && (
        <div className="adv-legend-pop" role="dialog" aria-label={t('settings.models.legend.open')}>
          <div className="adv-row-title">{t('modelTable.accuracy')}</div>
          <div className="adv-muted">{t('settings.models.legend.accuracyNote')}</div>
          <ul>
            {grades.map((g) => (
              <li key={g.letter}>
                <span className={`mdl-chip mdl-chip-${g.letter} mdl-legend-mark`}>{g.letter}</span>
                {g.band}
              </li>
            ))}
          </ul>
          <div className="adv-row-title">{t('modelTable.speed')}</div>
          <div className="adv-muted">{t(`settings.models.legend.speedNote.${tier}`)}</div>
          <ul>
            {speeds.map((s) => (
              <li key={s.level}>
                <span className="mdl-legend-mark" role="img" aria-label={String(s.level)}>
                  <Bars level={s.level} measured />
                </span>
                {s.band}
              </li>
            ))}
          </ul>
          <div className="adv-muted">{t('settings.models.legend.marks')}</div>
        </div>
      )}
    </span>
  );
}

function waitUntilIdle(id: string): Promise<void> {
  const idle = () => {
    const s = useModelStore.getState();
    return !s.downloadingModels.has(id) && !s.verifyingModels.has(id);
  };
  if (idle()) return Promise.resolve();
  return new Promise((resolve) => {
    const stop = useModelStore.subscribe(() => {
      if (idle()) {
        stop();
        resolve();
      }
    });
  });
}

export function switchOps(locked: () => boolean): SwitchOps {
  const store = () => useModelStore.getState();
  return {
    locked,
    isDownloaded: (id) => store().models.find((m) => m.id === id)?.is_downloaded === true,
    isBusy: (id) => store().downloadingModels.has(id) || store().verifyingModels.has(id),
    download: async (id) => {
      const ok = await store().downloadModel(id);
      if (ok) await store().loadModels();
      return ok;
    },
    waitIdle: waitUntilIdle,
    reload: () => store().loadModels(),
    select: (id) => store().selectModel(id),
  };
}

interface RowProps {
  entry: TableEntry;
  grading: Grading;
  highlighted: boolean;
  locked: boolean;
  asking: boolean;
  setAsking: (id: string | null) => void;
  onActivate: () => void;
  refused: boolean;
}

function SectionRow({ entry, grading, highlighted, locked, asking, setAsking, onActivate, refused }: RowProps) {
  const { t, i18n } = useTranslation();
  const current = useModelStore((s) => s.currentModel);
  const verifying = useModelStore((s) => s.verifyingModels.has(entry.id));
  const downloading = useModelStore((s) => s.downloadingModels.has(entry.id) || !!s.downloadProgress[entry.id]);
  const percent = useModelStore((s) => s.downloadProgress[entry.id]?.percentage ?? 0);
  const switching = useModelSwitch((s) => s.switching);
  const target = useModelSwitch((s) => s.target);
  const state = rowState(entry.id, switching, verifying, downloading, entry.info.is_downloaded === true, current);
  const size = sizeText(entry.sizeMb, i18n.language, t);
  const activeLocked = state === 'active' && locked;
  const canDelete = (state === 'active' || state === 'ready' || state === 'loading') && !activeLocked;
  const rowRef = useRef<HTMLSpanElement>(null);
  const firstButton = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (asking) firstButton.current?.focus();
  }, [asking]);
  const closeQuestion = () => {
    setAsking(null);
    rowRef.current?.closest<HTMLElement>('[data-model]')?.querySelector<HTMLElement>('[role="radio"]')?.focus();
  };

  let replacement: React.ReactNode = undefined;
  if (asking)
    replacement = (
      <span className="adv-ask" onClick={(e) => e.stopPropagation()} onKeyDown={(e) => e.key === 'Escape' && (e.stopPropagation(), closeQuestion())}>
        <span>{t(state === 'active' ? 'settings.models.deleteAskActive' : 'settings.models.deleteAsk', { name: entry.name, size })}</span>
        <button ref={firstButton} type="button" className="kv-button" onClick={closeQuestion}>
          {t('settings.models.cancel')}
        </button>
        <button
          type="button"
          className="kv-button kv-button-danger"
          onClick={() => {
            setAsking(null);
            void useModelStore.getState().deleteModel(entry.id);
          }}
        >
          {t('common.delete')}
        </button>
      </span>
    );
  else if ((state === 'active' && locked) || refused) replacement = t('modelSelector.lockedWhileTranscribing');
  else if (state === 'loading') replacement = t('settings.models.loading');
  else if (state === 'downloading' && target === entry.id && !locked)
    replacement = t('settings.models.downloadingThenUse', { percent: Math.round(percent), total: size });

  const mark =
    state === 'loading' ? <Spinner /> : state === 'remote' ? <ArrowDownToLine size={14} aria-hidden="true" /> : undefined;
  const busy = state === 'downloading' || state === 'checking';
  const actions = busy ? (
    <button
      type="button"
      className="adv-icon-button"
      aria-label={t('settings.models.cancelDownload', { name: entry.name })}
      title={t('settings.models.cancelDownload', { name: entry.name })}
      onClick={(e) => {
        e.stopPropagation();
        cancelTarget(entry.id);
        void useModelStore.getState().cancelDownload(entry.id);
      }}
    >
      <X size={14} />
    </button>
  ) : canDelete ? (
    <button
      type="button"
      className="adv-icon-button"
      aria-label={t('settings.models.deleteModel', { name: entry.name })}
      title={t('settings.models.deleteModel', { name: entry.name })}
      onClick={(e) => {
        e.stopPropagation();
        setAsking(entry.id);
      }}
    >
      <Trash2 size={14} />
    </button>
  ) : activeLocked ? (
    <Lock size={14} aria-hidden="true" />
  ) : null;

  return (
    <ModelRow
      entry={entry}
      grading={grading}
      selected={state === 'active'}
      mark={mark}
      download={busy ? { state: state === 'checking' ? 'checking' : 'downloading', percent } : undefined}
      replacement={replacement}
      actions={<span ref={rowRef}>{actions}</span>}
      hasActions
      hint={state === 'remote' ? t('settings.models.download') : undefined}
      onDisk={entry.info.is_downloaded === true}
      highlighted={highlighted}
      onActivate={() => !asking && onActivate()}
      onKey={(e: KeyboardEvent<HTMLElement>) => {
        if ((e.key === 'Delete' || e.key === 'Backspace') && e.target === e.currentTarget && canDelete) {
          e.preventDefault();
          setAsking(entry.id);
        }
      }}
    />
  );
}

function ModelsTable() {
  const { t, i18n } = useTranslation();
  const models = useModelStore((s) => s.models);
  const current = useModelStore((s) => s.currentModel);
  const rescanning = useModelStore((s) => s.isRescanning);
  const spoken = useSettingsStore((s) => s.settings?.spoken_languages);
  const kind = usePerformanceKind();
  const { running } = useTranslationJobs();
  const lockedRef = useRef(running);
  lockedRef.current = running;
  const [filters, setFilters] = useState<Filters>(NO_FILTERS);
  const [expanded, setExpanded] = useState(false);
  const [asking, setAsking] = useState<string | null>(null);
  const [refused, setRefused] = useState<string | null>(null);
  useEffect(() => {
    if (!running) setRefused(null);
  }, [running]);

  const languages = useMemo(() => {
    const set = Array.isArray(spoken) ? spoken.filter((l): l is string => typeof l === 'string') : [];
    return set.length > 0 ? set : suggestedLanguages();
  }, [spoken]);
  const offers = memoOffers(languages, kind, models);
  const ui = i18n.language;
  const lists = useMemo(() => {
    const entries = sectionEntries(models, catalogModelOf, translatedText);
    return modelLists(entries, current, rankFor(offers.groups), (e) => offers.grading.missing(e.model).length > 0);
  }, [models, current, offers, ui]);
  const match = (e: TableEntry) => matches(e, filters, (tag) => t(`modelTable.tags.${tag}`), (code) => [languageName(code, ui), code]);
  const shown = shownSections(lists, filters, expanded, match);

  const activate = (id: string) => {
    if (asking) return;
    const s = useModelStore.getState();
    const info = s.models.find((m) => m.id === id);
    const state = rowState(id, useModelSwitch.getState().switching, s.verifyingModels.has(id), s.downloadingModels.has(id), info?.is_downloaded === true, s.currentModel);
    if (state === 'active' || state === 'loading') return;
    if (state === 'ready' && lockedRef.current) {
      setRefused(id);
      return;
    }
    void activateModel(id, switchOps(() => lockedRef.current));
  };

  const labels = {
    yours: t('settings.models.sections.yours'),
    fits: t('settings.models.sections.fits'),
    partial: t('modelTable.missingLanguage'),
    untested: t('settings.models.sections.untested'),
  };
  const searching = isSearching(filters);
  const rescan = (
    <button
      type="button"
      className="mdl-label-button"
      data-rescan=""
      disabled={rescanning}
      aria-label={t('settings.models.rescan.label')}
      title={t('settings.models.rescan.tooltip')}
      onClick={() => void useModelStore.getState().rescanLocalModels()}
    >
      <RefreshCw size={12} className={rescanning ? 'mdl-spin' : undefined} />
    </button>
  );
  const sections: TableSection[] = shown.sections.map((s) => ({
    key: s.key,
    label:
      s.key === 'yours' ? (
        <span className="mdl-label-with">
          {labels.yours}
          {rescan}
        </span>
      ) : (
        labels[s.key]
      ),
    note: s.key === 'untested' ? t('settings.models.untestedNote') : s.key === 'yours' && s.rows.length === 0 ? t('settings.models.emptyYours') : undefined,
    rows: s.rows,
    after:
      s.key === 'yours' && !searching && lists.yours.length > YOURS_SHOWN ? (
        <button type="button" className="adv-link-button" data-show-more="" onClick={() => setExpanded(!expanded)}>
          {expanded ? t('settings.models.showFewer') : t('settings.models.showMore', { count: s.hidden })}
        </button>
      ) : undefined,
  }));

  return (
    <div className="adv-models">
      <ModelTable
        grading={offers.grading}
        filters={filters}
        setFilters={setFilters}
        sections={sections}
        checkedId={current || null}
        onActivate={activate}
        actionsHead={<Legend tier={offers.grading.tier} />}
        footer={!searching && shown.untestedHidden > 0 ? <p className="mdl-note">{t('settings.models.untestedHidden', { count: shown.untestedHidden })}</p> : undefined}
        renderRow={(entry, highlighted) => (
          <SectionRow
            entry={entry}
            grading={offers.grading}
            highlighted={highlighted}
            locked={running}
            asking={asking === entry.id}
            setAsking={setAsking}
            refused={refused === entry.id}
            onActivate={() => activate(entry.id)}
          />
        )}
      />
    </div>
  );
}

export function ModelsSection({ onChangeLanguages }: { onChangeLanguages: () => void }) {
  const { t } = useTranslation();
  const loading = useModelStore((s) => s.loading && !s.initialized);
  useEffect(() => void useModelStore.getState().initialize(), []);
  return (
    <section className="adv-group">
      <div className="hist-head">
        <h2 className="adv-group-title">{t('settings.models.title')}</h2>
        <button type="button" className="kv-button" onClick={onChangeLanguages}>
          {t('settings.models.changeLanguages')}
        </button>
      </div>
      {loading ? (
        <Spinner />
      ) : (
        <>
          <RetiredNotice />
          <ModelsTable />
        </>
      )}
    </section>
  );
}
