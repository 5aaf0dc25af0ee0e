// The searchable model table: search and tag filters, the column heads with the label of the
// section being scrolled, the sections of rows, window keys and a scroll thumb.
import { Fragment, useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Languages, Radio, Search } from 'lucide-react';
import { languageName } from '../catalog/languages';
import type { Grading } from '../catalog/recommend';
import { TAGS, type Filters, type TableEntry } from './entries';
import { RadioStop, columnsFor } from './ModelRow';
import { onRadioKeys } from '../lib/radioGroup';

export interface TableSection {
  key: string;
  // A text, or a text with controls of the section (the models section's rescan button).
  label: ReactNode;
  note?: string;
  rows: TableEntry[];
  after?: ReactNode;
}

export interface ModelTableProps {
  grading: Grading;
  filters: Filters;
  setFilters: (f: Filters) => void;
  sections: TableSection[];
  renderRow: (entry: TableEntry, highlighted: boolean) => ReactNode;
  checkedId: string | null;
  onActivate: (id: string) => void;
  actionsHead?: ReactNode;
  footer?: ReactNode;
  onEscape?: () => void;
  focusOnMount?: boolean;
  thinEdge?: boolean;
}

export const SCROLL_MARGIN = 12;
const THUMB_MIN = 32;
const THUMB_EDGE = 3;
const THUMB_LINGER_MS = 800;

export function thumbFor(viewHeight: number, contentHeight: number, scrollTop: number): { height: number; top: number } | null {
  if (contentHeight - viewHeight <= 1) return null;
  const track = viewHeight - 2 * THUMB_EDGE;
  const height = Math.max(THUMB_MIN, ((viewHeight - 6) * viewHeight) / contentHeight);
  const top = THUMB_EDGE + ((track - height) * scrollTop) / (contentHeight - viewHeight);
  return { height, top };
}

// A key that types a character: one character, not a space, without Ctrl, Alt or Meta.
export function isPrintable(e: KeyboardEvent | React.KeyboardEvent): boolean {
  return e.key.length === 1 && e.key !== ' ' && !e.ctrlKey && !e.altKey && !e.metaKey;
}

export function inTextField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  return !!el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || el.isContentEditable);
}

export function ModelTable(p: ModelTableProps) {
  const { t, i18n } = useTranslation();
  const search = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const head = useRef<HTMLDivElement>(null);
  const [highlight, setHighlight] = useState<string | null>(null);
  const [current, setCurrent] = useState(0);
  const [thumb, setThumb] = useState<{ height: number; top: number } | null>(null);
  const [scrolling, setScrolling] = useState(false);
  const linger = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const sections = p.sections.filter((s) => s.rows.length > 0);
  const rows = sections.flatMap((s) => s.rows);
  // The rows are one Tab stop: the row last focused, else the checked one, else the first shown.
  // The arrows move the focus only, since choosing a model may start its download: Enter or Space
  // chooses.
  const [focused, setFocused] = useState<string | null>(null);
  const shown = (id: string | null) => id !== null && rows.some((r) => r.id === id);
  const stop = shown(focused) ? focused : shown(p.checkedId) ? p.checkedId : (rows[0]?.id ?? null);
  const onRowFocus = (e: React.FocusEvent<HTMLElement>) => {
    const target = e.target as HTMLElement;
    if (target.getAttribute('role') === 'radio') setFocused(target.closest('[data-model]')?.getAttribute('data-model') ?? null);
  };
  const langs = p.grading.langs;
  const cols = columnsFor(langs.length);
  const query = p.filters.query.trim();

  const change = (f: Filters) => {
    setHighlight(null);
    list.current?.scrollTo?.({ top: 0 });
    p.setFilters(f);
  };

  const scrollToRow = useCallback((id: string, margin = 0) => {
    const el = list.current?.querySelector<HTMLElement>(`[data-model="${CSS.escape(id)}"]`);
    const view = list.current;
    if (!el || !view) return;
    const top = el.offsetTop - view.offsetTop;
    if (top - margin < view.scrollTop) view.scrollTop = top - margin;
    else if (top + el.offsetHeight + margin > view.scrollTop + view.clientHeight) view.scrollTop = top + el.offsetHeight + margin - view.clientHeight;
  }, []);

  // Window keys: Escape clears the search or leaves; typing anywhere types into the search.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        if (p.filters.query !== '') {
          e.preventDefault();
          change({ ...p.filters, query: '' });
        } else p.onEscape?.();
        return;
      }
      if (isPrintable(e) && !inTextField(e.target) && search.current) search.current.focus();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  // On mount, before the first paint: the search gets the focus, the checked row shows with room
  // to spare.
  useLayoutEffect(() => {
    if (p.focusOnMount && search.current) {
      const el = search.current;
      el.focus();
      el.setSelectionRange(el.value.length, el.value.length);
    }
    let frames = 0;
    let raf = 0;
    const reveal = () => {
      if (!list.current || (list.current.clientHeight === 0 && frames++ < 10)) {
        raf = requestAnimationFrame(reveal);
        return;
      }
      if (p.checkedId) scrollToRow(p.checkedId, SCROLL_MARGIN);
    };
    reveal();
    return () => cancelAnimationFrame(raf);
    // only on mount
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const measure = () => {
    const view = list.current;
    if (!view) return;
    const next = thumbFor(view.clientHeight, view.scrollHeight, view.scrollTop);
    // Only a real change re-renders: this runs after every render.
    setThumb((was) => (was?.height === next?.height && was?.top === next?.top ? was : next));
    const bottom = head.current?.getBoundingClientRect().bottom ?? 0;
    const dividers = [...view.querySelectorAll<HTMLElement>('[data-divider]')];
    let index = 0;
    dividers.forEach((d) => {
      const r = d.getBoundingClientRect();
      if (r.top + r.height / 2 < bottom) index = Number(d.dataset.divider);
    });
    setCurrent(index);
  };
  useLayoutEffect(measure);

  const onScroll = () => {
    measure();
    setScrolling(true);
    clearTimeout(linger.current);
    linger.current = setTimeout(() => setScrolling(false), THUMB_LINGER_MS);
  };

  const dragThumb = (e: React.PointerEvent) => {
    const view = list.current;
    if (!view || !thumb) return;
    e.preventDefault();
    const startY = e.clientY;
    const startTop = view.scrollTop;
    const ratio = (view.scrollHeight - view.clientHeight) / (view.clientHeight - 2 * THUMB_EDGE - thumb.height);
    const move = (m: PointerEvent) => (view.scrollTop = startTop + (m.clientY - startY) * ratio);
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const onSearchKey = (e: React.KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (rows.length === 0) return;
      const from = highlight ?? p.checkedId;
      const i = rows.findIndex((r) => r.id === from);
      const down = e.key === 'ArrowDown';
      const next = i < 0 ? (down ? 0 : rows.length - 1) : Math.max(0, Math.min(rows.length - 1, i + (down ? 1 : -1)));
      setHighlight(rows[next].id);
      scrollToRow(rows[next].id);
    } else if (e.key === 'Enter' && highlight) {
      e.preventDefault();
      p.onActivate(highlight);
    }
  };

  const ui = i18n.language;
  return (
    <div className={'mdl-table' + (p.thinEdge ? ' mdl-thin' : '')}>
      <div className="mdl-head">
        <label className="mdl-search">
          <Search size={14} aria-hidden="true" />
          <input
            ref={search}
            type="search"
            value={p.filters.query}
            placeholder={t('modelTable.search')}
            aria-label={t('modelTable.search')}
            onChange={(e) => change({ ...p.filters, query: e.target.value })}
            onKeyDown={onSearchKey}
          />
        </label>
        {TAGS.map((tag) => (
          <button
            key={tag}
            type="button"
            className={'mdl-filter' + (p.filters[tag] ? ' mdl-filter-on' : '')}
            aria-pressed={p.filters[tag]}
            title={t(`modelTable.tags.${tag}Title`)}
            onClick={() => change({ ...p.filters, [tag]: !p.filters[tag] })}
          >
            {tag === 'preview' ? <Radio size={13} /> : <Languages size={13} />}
            {t(`modelTable.tags.${tag}`)}
          </button>
        ))}
      </div>
      {sections.length > 0 && (
        <div className="mdl-cols" ref={head}>
          <span className="mdl-cols-label">{sections[Math.min(current, sections.length - 1)]?.label}</span>
          {cols.perLanguage ? (
            langs.map((l) => (
              <span key={l} className="mdl-col" style={{ width: cols.lang }} title={languageName(l, ui)}>
                {l.toUpperCase()}
              </span>
            ))
          ) : (
            <span className="mdl-col" style={{ width: cols.lang }} title={t('modelTable.accuracy')}>
              {t('modelTable.allLanguages')}
            </span>
          )}
          <span className="mdl-col" style={{ width: cols.speed }}>
            {t('modelTable.speed')}
          </span>
          <span className="mdl-col" style={{ width: cols.size }}>
            {t('modelTable.size')}
          </span>
          {p.actionsHead && <span className="mdl-col mdl-actions">{p.actionsHead}</span>}
        </div>
      )}
      <div className="mdl-scroll">
        <div
          className="mdl-list"
          ref={list}
          role="radiogroup"
          aria-label={t('modelTable.allLabel')}
          onScroll={onScroll}
          onPointerMove={() => setHighlight(null)}
          onKeyDown={(e) => onRadioKeys(e, false)}
          onFocus={onRowFocus}
        >
          <RadioStop.Provider value={stop}>
            {sections.length === 0 && (
              <p className="mdl-empty">{query ? t('modelTable.noMatch', { query }) : t('modelTable.noFilterMatch')}</p>
            )}
            {sections.map((s, i) => (
              <Fragment key={s.key}>
                {i > 0 && (
                  <div className="mdl-divider" data-divider={i}>
                    <span>{s.label}</span>
                  </div>
                )}
                {s.note && <p className="mdl-note">{s.note}</p>}
                {s.rows.map((r) => (
                  <Fragment key={r.id}>{p.renderRow(r, r.id === highlight)}</Fragment>
                ))}
                {s.after}
              </Fragment>
            ))}
            {p.footer}
          </RadioStop.Provider>
        </div>
        {thumb && (
          <div className={'mdl-thumb' + (scrolling ? ' mdl-thumb-on' : '')} style={{ height: thumb.height, top: thumb.top }} onPointerDown={dragThumb} />
        )}
      </div>
    </div>
  );
}
