// The picker screen: the recommended models as cards, the full table behind "show all", and the
// primary button that downloads or goes on.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { flushSync } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { Check } from 'lucide-react';
import type { CatalogModel } from '../catalog/catalog';
import { languageName } from '../catalog/languages';
import type { PageRole } from '../catalog/recommend';
import { NO_FILTERS, matches, tableEntry, type DownloadState, type Filters, type TableEntry } from './entries';
import { downloadPercent, sizeText } from './format';
import { Bars, GradeChip, SpeedBars } from './Marks';
import { CardDownloadLine } from './DownloadLine';
import { ModelRow, ROLE_KEYS, TagIcons, columnsFor } from './ModelRow';
import { ModelTable, inTextField, isPrintable, type TableSection } from './ModelTable';
import type { Offers } from './offers';
import { useOnboardingStore } from './onboardingStore';
import { extraId as extraFor, hintFor, primaryButton, selectedId as selectedFor, type PrimaryFacts } from './picker';
import { ScreenFrame, ScreenMain } from './ScreenFrame';
import { usePickerOps } from './usePicker';
import { translatedText } from './texts';
import { speedLevel } from '../catalog/recommend';
import { onRadioKeys } from '../lib/radioGroup';
import './models.css';

export const ENTER_BASE_MS = 60;
export const ENTER_STEP_MS = 18;
export const ENTER_ROWS = 14;

export function enterDelay(index: number): number | null {
  return index < ENTER_ROWS ? ENTER_BASE_MS + ENTER_STEP_MS * index : null;
}

interface Span {
  top: number;
  bottom: number;
}

// Per entering row: undefined when it lies outside the view (it does not move), else its delay,
// counted over the rows in view (null past the first 14: it moves at once).
export function enterDelays(rows: Span[], view: Span): (number | null | undefined)[] {
  let shown = 0;
  return rows.map((r) => (r.bottom <= view.top || r.top >= view.bottom ? undefined : enterDelay(shown++)));
}

function reducedMotion(): boolean {
  return globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches === true;
}

type TransitionDocument = Document & { startViewTransition?: (cb: () => void) => unknown };
const animates = () => typeof (document as TransitionDocument).startViewTransition === 'function' && !reducedMotion();

// With the web view's view transitions when it has them and motion is welcome; else at once.
function transition(change: () => void): void {
  if (animates()) (document as TransitionDocument).startViewTransition!(() => flushSync(change));
  else change();
}

// Marks the rows of a view that has just come in to move in one after another; runs before the
// first paint, after the table has scrolled its checked row into view.
function staggerEntering(root: HTMLElement | null): void {
  if (!root || !animates()) return;
  const rows = [...root.querySelectorAll<HTMLElement>('[data-enter]')];
  const list = root.querySelector<HTMLElement>('.mdl-list') ?? root;
  const delays = enterDelays(
    rows.map((r) => r.getBoundingClientRect()),
    list.getBoundingClientRect(),
  );
  rows.forEach((row, i) => {
    const delay = delays[i];
    if (delay === undefined) return;
    row.classList.add('pk-entering');
    if (delay !== null) row.style.animationDelay = `${delay}ms`;
  });
}

export interface ModelPickerProps {
  progress?: { index: number; count: number };
  offers: Offers;
  onBack?: () => void;
  onChoose: (id: string) => void;
  // A problem the screen showing the picker must tell, above the cards.
  notice?: ReactNode;
}

type CardRole = PageRole | 'extra';

export function ModelPicker({ progress, offers, onBack, onChoose, notice }: ModelPickerProps) {
  const { t, i18n: inst } = useTranslation();
  const ui = inst.language;
  const ops = usePickerOps(offers);
  const modelId = useOnboardingStore((s) => s.modelId);
  const downloadId = useOnboardingStore((s) => s.downloadId);
  const storedExtra = useOnboardingStore((s) => s.extraModelId);
  const set = useOnboardingStore((s) => s.set);
  const [full, setFull] = useState(false);
  const [filters, setFilters] = useState<Filters>(NO_FILTERS);
  const [entered, setEntered] = useState(0);
  const view = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => staggerEntering(view.current), [entered]);

  const selected = selectedFor(modelId, downloadId, offers.picks);
  const extra = extraFor(selected, offers.picks, storedExtra);
  useEffect(() => {
    if (extra !== storedExtra) set({ extraModelId: extra });
  }, [extra, storedExtra, set]);

  const modelOf = (id: string | null) => (id ? offers.offered.find((m) => m.id === id) : undefined);
  const entryOf = useMemo(() => {
    const cache = new Map<string, TableEntry>();
    return (model: CatalogModel) => {
      if (!cache.has(model.id)) cache.set(model.id, tableEntry(offers.infoFor(model)!, model, translatedText, true));
      return cache.get(model.id)!;
    };
  }, [offers, ui]);

  // Typing a character outside a text field opens the full table with it as the search.
  useEffect(() => {
    if (full) return;
    const onKey = (e: KeyboardEvent) => {
      if (!isPrintable(e) || inTextField(e.target)) return;
      e.preventDefault();
      openFull(e.key);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  if (!selected || offers.picks.length === 0) return null;
  const selectedModel = modelOf(selected);
  const selectedState: DownloadState = selectedModel ? ops.downloadState(selectedModel) : { state: 'none' };
  const downloadModel = modelOf(downloadId);
  const facts: PrimaryFacts = {
    selected,
    selectedState,
    downloadId,
    otherState: downloadModel && downloadId !== selected ? ops.downloadState(downloadModel) : null,
  };
  const primary = primaryButton(facts);
  const sizeOf = (m: CatalogModel | undefined) => sizeText(m ? entryOf(m).sizeMb : 0, ui, t);
  const primaryText = primary.key === 'onboarding.shell.continue' ? t(primary.key) : t(primary.key, { size: sizeOf(selectedModel) });
  const hint = hintFor(facts);
  let hintNode: ReactNode = null;
  if (hint?.kind === 'pauses' && downloadModel) {
    const other = facts.otherState;
    const percent = other?.state === 'downloading' ? downloadPercent(other.progress) : 0;
    hintNode = (
      <>
        <span>{t('onboarding.model.pauses', { name: entryOf(downloadModel).name, percent })}</span>
        <span>{t('onboarding.model.resumeLater')}</span>
      </>
    );
  } else if (hint?.kind === 'hint') hintNode = t('onboarding.model.hint');

  const select = (id: string) => transition(() => set({ modelId: id }));
  const openFull = (query: string) => {
    setEntered((n) => n + 1);
    transition(() => {
      setFilters({ ...NO_FILTERS, query });
      setFull(true);
    });
  };
  const closeFull = () => {
    setEntered((n) => n + 1);
    transition(() => {
      setFilters(NO_FILTERS);
      setFull(false);
    });
  };

  const langs = offers.grading.langs;
  const many = langs.length > 5;

  const cards: { model: CatalogModel; role: CardRole }[] = offers.picks.map((p) => ({ model: p.model, role: p.role }));
  const extraModel = modelOf(extra);
  if (extraModel) cards.push({ model: extraModel, role: 'extra' });

  const cardDownload = (m: CatalogModel) => {
    const s = ops.downloadState(m);
    return m.id === downloadId && (s.state === 'downloading' || s.state === 'checking' || s.state === 'failed') ? s : null;
  };
  const thinBar = (m: CatalogModel) => {
    const s = ops.downloadState(m);
    return s.state === 'downloading' ? <span className="pk-thin" style={{ width: `${downloadPercent(s.progress)}%` }} /> : null;
  };

  const roleKey = (role: CardRole) => (role === 'pick' ? 'recommended' : role);
  const mark = (on: boolean) => <span className={'mdl-mark' + (on ? ' mdl-mark-on' : '')}>{on && <Check size={12} strokeWidth={3} />}</span>;

  const large = (m: CatalogModel, role: CardRole) => {
    const entry = entryOf(m);
    const dl = cardDownload(m);
    const wait = offers.grading.wait(m);
    const level = speedLevel(wait);
    return (
      <div key={m.id} role="radio" aria-checked="true" tabIndex={0} className="pk-card pk-large" data-model={m.id} data-enter="">
        <div className="pk-card-head">
          {mark(true)}
          <span className="pk-role">{t(ROLE_KEYS[role])}</span>
          <TagIcons entry={entry} />
          <span className="pk-size">{sizeOf(m)}</span>
        </div>
        <div className="pk-name">{entry.name}</div>
        {!(many && dl) && <div className="pk-line">{role === 'extra' ? entry.description : t(`onboarding.model.lines.${roleKey(role)}`)}</div>}
        <div className="pk-facts">
          <div className="pk-fact">
            <div className="pk-fact-label">{t('modelTable.accuracy')}</div>
            <div className={'pk-grades' + (many ? ' pk-grades-4' : '')}>
              {langs.map((l) => (
                <span key={l} className="pk-grade">
                  <GradeChip grading={offers.grading} model={m} language={l} />
                  <span>{many ? l.toUpperCase() : languageName(l, ui)}</span>
                </span>
              ))}
            </div>
          </div>
          <div className="pk-fact">
            <div className="pk-fact-label">{t('modelTable.speed')}</div>
            <div className="pk-speed">
              <SpeedBars wait={wait} streaming={entry.streaming} />
              <span>{wait === null ? t('modelTable.speedUntested') : t(`modelTable.speedWords.${level}`)}</span>
            </div>
          </div>
        </div>
        {dl && <CardDownloadLine state={dl} sizeMb={entry.sizeMb} />}
        {thinBar(m)}
      </div>
    );
  };

  const cols = columnsFor(langs.length);
  const medium = (m: CatalogModel, role: CardRole) => {
    const entry = entryOf(m);
    const missing = offers.grading.missing(m).length > 0;
    return (
      <div key={m.id} role="radio" aria-checked="false" tabIndex={-1} className="pk-card pk-medium" data-model={m.id} data-enter="" onClick={() => select(m.id)} onKeyDown={(e) => (e.key === 'Enter' || e.key === ' ') && (e.preventDefault(), select(m.id))}>
        <div className="pk-card-head">
          {mark(false)}
          <span className="pk-role">{t(ROLE_KEYS[role])}</span>
          <TagIcons entry={entry} />
        </div>
        <div className="pk-medium-body">
          <div className="pk-medium-text">
            <div className={'pk-name pk-name-medium' + (missing ? ' mdl-dim' : '')}>{entry.name}</div>
            {langs.length <= 3 && <div className="pk-short">{role === 'extra' ? entry.name : t(`onboarding.model.shorts.${roleKey(role)}`)}</div>}
          </div>
          <div className="pk-cells">
            <div className="pk-cell-heads">
              {cols.perLanguage ? langs.map((l) => <span key={l} style={{ width: cols.lang }}>{l.toUpperCase()}</span>) : <span style={{ width: cols.lang }}>{t('modelTable.allLanguages')}</span>}
              <span style={{ width: cols.speed }}>{t('modelTable.speed')}</span>
              <span style={{ width: cols.size }}>{t('modelTable.size')}</span>
            </div>
            <div className="pk-cell-row">
              {cols.perLanguage ? (
                langs.map((l) => (
                  <span key={l} style={{ width: cols.lang }}>
                    <GradeChip grading={offers.grading} model={m} language={l} compact={langs.length >= 4} />
                  </span>
                ))
              ) : (
                <span style={{ width: cols.lang }}>
                  <GradeChip grading={offers.grading} model={m} />
                </span>
              )}
              <span style={{ width: cols.speed }}>
                <SpeedBars wait={offers.grading.wait(m)} streaming={entry.streaming} />
              </span>
              <span style={{ width: cols.size }}>{sizeOf(m)}</span>
            </div>
          </div>
        </div>
        {thinBar(m)}
      </div>
    );
  };

  const line = (m: CatalogModel, role: CardRole) => {
    const entry = entryOf(m);
    const wait = offers.grading.wait(m);
    return (
      <div key={m.id} role="radio" aria-checked="false" tabIndex={-1} className="pk-card pk-line-row" data-model={m.id} data-enter="" onClick={() => select(m.id)} onKeyDown={(e) => (e.key === 'Enter' || e.key === ' ') && (e.preventDefault(), select(m.id))}>
        {mark(false)}
        <span className="pk-role">{t(ROLE_KEYS[role])}</span>
        <TagIcons entry={entry} />
        <span className="pk-short pk-grow">{role === 'extra' ? entry.name : t(`onboarding.model.shorts.${roleKey(role)}`)}</span>
        <GradeChip grading={offers.grading} model={m} />
        <Bars level={speedLevel(wait)} measured={wait !== null} />
        <span className="pk-size">{sizeOf(m)}</span>
        {thinBar(m)}
      </div>
    );
  };

  let body: ReactNode;
  if (!full) {
    body = (
      <ScreenMain title={t('onboarding.model.title')} subtitle={t('onboarding.model.subtitle')} layout="top" align="stretch">
        {/* One Tab stop, the chosen card; the arrows choose another. */}
        <div className="pk-cards" role="radiogroup" aria-label={t('onboarding.model.label')} key={'cards' + entered} ref={view} onKeyDown={onRadioKeys}>
          {cards.map((c) => (c.model.id === selected ? large(c.model, c.role) : extraModel ? line(c.model, c.role) : medium(c.model, c.role)))}
        </div>
        <button type="button" className="pk-show-all" onClick={() => openFull('')}>
          {t('onboarding.model.showAll', { count: offers.offered.length })}
        </button>
      </ScreenMain>
    );
  } else {
    const tagLabel = (tag: string) => t(`modelTable.tags.${tag}`);
    const names = (code: string) => [languageName(code, ui), languageName(code, 'en')];
    const keep = (rows: { model: CatalogModel }[]) => rows.map((r) => entryOf(r.model)).filter((e) => matches(e, filters, tagLabel, names));
    const sections: TableSection[] = [
      { key: 'fits', label: t('onboarding.model.model'), rows: keep([...offers.groups.picks, ...offers.groups.others]) },
      { key: 'partial', label: t('modelTable.missingLanguage'), rows: keep(offers.groups.partial) },
    ];
    body = (
      <div className="pk-full" key={'full' + entered} ref={view}>
        <ModelTable
          grading={offers.grading}
          filters={filters}
          setFilters={setFilters}
          sections={sections}
          checkedId={selected}
          onActivate={select}
          onEscape={closeFull}
          focusOnMount
          renderRow={(entry, highlighted) => {
            const dl = entry.model && entry.id === downloadId ? ops.downloadState(entry.model) : null;
            return (
              <div className="pk-enter" data-enter="">
                <ModelRow
                  entry={entry}
                  grading={offers.grading}
                  selected={entry.id === selected}
                  highlighted={highlighted}
                  download={dl && (dl.state === 'downloading' || dl.state === 'checking') ? { state: dl.state, percent: dl.state === 'downloading' ? downloadPercent(dl.progress) : 100 } : undefined}
                  onActivate={() => select(entry.id)}
                />
              </div>
            );
          }}
        />
      </div>
    );
  }

  return (
    <ScreenFrame
      progress={progress}
      onBack={full ? closeFull : onBack}
      hint={hintNode}
      hintTone={hint?.kind === 'pauses' ? 'warning' : 'quiet'}
      primary={
        <button type="button" className="kv-button kv-button-primary pk-primary" onClick={() => onChoose(selected)}>
          {primaryText}
        </button>
      }
    >
      {notice}
      {body}
    </ScreenFrame>
  );
}
