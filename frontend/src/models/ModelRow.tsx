// One model of the table: its mark, name, badges, second line and grade, speed and size cells.
import { createContext, useContext, type KeyboardEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Check, Languages, Radio } from 'lucide-react';
import type { Grading } from '../catalog/recommend';
import { useSettingsStore } from '../stores/settingsStore';
import { TAGS, entryHasTag, type TableEntry } from './entries';
import { sizeText } from './format';
import { GradeChip, ProgressRing, SpeedBars } from './Marks';
import { Tooltip } from './Tooltip';

export const ROLE_KEYS = { pick: 'modelTable.roles.recommended', faster: 'modelTable.roles.faster', accurate: 'modelTable.roles.accurate', extra: 'modelTable.roles.fromAll' } as const;

// The row whose radio is the table's one Tab stop; null outside a table, where every row is one.
export const RadioStop = createContext<string | null>(null);

export interface Columns {
  perLanguage: boolean;
  lang: number;
  speed: number;
  size: number;
}

// Narrower columns as the languages grow; past five one overall column.
export function columnsFor(languageCount: number): Columns {
  if (languageCount > 5) return { perLanguage: false, lang: 44, speed: 40, size: 52 };
  if (languageCount >= 4) return { perLanguage: true, lang: 26, speed: 36, size: 50 };
  return { perLanguage: true, lang: 32, speed: 40, size: 52 };
}

export function TagIcons({ entry }: { entry: TableEntry }) {
  const { t } = useTranslation();
  return (
    <>
      {TAGS.filter((tag) => entryHasTag(entry, tag)).map((tag) => (
        <Tooltip key={tag} title={t(`modelTable.tags.${tag}`)} text={t(`modelTable.tags.${tag}Title`)}>
          <span className="mdl-tag" aria-label={t(`modelTable.tags.${tag}`)}>
            {tag === 'preview' ? <Radio size={12} /> : <Languages size={12} />}
          </span>
        </Tooltip>
      ))}
    </>
  );
}

export interface RowDownload {
  state: 'checking' | 'downloading';
  percent: number;
}

export interface ModelRowProps {
  entry: TableEntry;
  grading: Grading;
  selected: boolean;
  mark?: ReactNode;
  download?: RowDownload;
  replacement?: ReactNode;
  actions?: ReactNode;
  hasActions?: boolean;
  tail?: ReactNode;
  onActivate: () => void;
  onKey?: (e: KeyboardEvent<HTMLElement>) => void;
  hint?: string;
  inert?: boolean;
  onDisk?: boolean;
  highlighted?: boolean;
}

export function ModelRow(p: ModelRowProps) {
  const { t, i18n } = useTranslation();
  const debug = useSettingsStore((s) => s.settings?.debug_mode === true);
  const { entry, grading } = p;
  const langs = grading.langs;
  const cols = columnsFor(langs.length);
  const missing = grading.missing(entry.model).length > 0;
  const role = p.tail ? null : grading.roleOf(entry.model);
  const total = sizeText(entry.sizeMb, i18n.language, t);
  const stop = useContext(RadioStop);

  const second = p.replacement
    ? p.replacement
    : p.download?.state === 'checking'
      ? t('onboarding.download.checking')
      : p.download
        ? t('modelTable.downloadingLine', { percent: Math.round(p.download.percent), total })
        : entry.kind === 'custom'
          ? t('modelTable.customLine')
          : entry.kind === 'legacy'
            ? t('modelTable.legacyLine')
            : entry.description;

  return (
    // The whole row answers a pointer; the radio that the keyboard and a screen reader meet is
    // the name and its line, so the row's own buttons stand beside it rather than inside it.
    <div
      title={p.hint}
      className={'mdl-row' + (p.selected ? ' mdl-row-selected' : '') + (p.highlighted ? ' mdl-row-highlight' : '') + (p.inert ? ' mdl-row-inert' : '')}
      data-model={entry.id}
      onClick={() => p.onActivate()}
    >
      <span className="mdl-mark-col">
        {p.download ? (
          <ProgressRing value={p.download.state === 'checking' ? 1 : p.download.percent / 100} pulsing={p.download.state === 'checking'} />
        ) : (
          (p.mark ?? <span className={'mdl-mark' + (p.selected ? ' mdl-mark-on' : '')}>{p.selected && <Check size={12} strokeWidth={3} />}</span>)
        )}
      </span>
      <span
        className="mdl-main"
        role="radio"
        aria-checked={p.selected}
        aria-disabled={p.inert || undefined}
        tabIndex={stop === null || stop === entry.id ? 0 : -1}
        onKeyDown={(e) => {
          p.onKey?.(e);
          if (e.defaultPrevented) return;
          if ((e.key === 'Enter' || e.key === ' ') && e.target === e.currentTarget) {
            e.preventDefault();
            p.onActivate();
          }
        }}
      >
        <span className="mdl-name-line">
          <span className={'mdl-name' + (missing && !p.tail && !p.onDisk ? ' mdl-dim' : '')}>{entry.name}</span>
          {role && <span className={`mdl-role mdl-role-${role}`}>{t(ROLE_KEYS[role])}</span>}
          {entry.kind === 'custom' && <span className="mdl-badge">{t('modelSelector.custom')}</span>}
          {entry.kind === 'legacy' && <span className="mdl-badge">{t('onboarding.migration.oldFormat')}</span>}
          <TagIcons entry={entry} />
          {debug && entry.quant && <span className="mdl-quant">{entry.quant}</span>}
        </span>
        <span className="mdl-second">{second}</span>
      </span>
      {p.tail ?? (
        <>
          {cols.perLanguage ? (
            langs.map((l) => (
              <span key={l} className="mdl-cell" style={{ width: cols.lang }}>
                <GradeChip grading={grading} model={entry.model} language={l} compact={langs.length >= 4} />
              </span>
            ))
          ) : (
            <span className="mdl-cell" style={{ width: cols.lang }}>
              <GradeChip grading={grading} model={entry.model} />
            </span>
          )}
          <span className="mdl-cell" style={{ width: cols.speed }}>
            <SpeedBars wait={grading.wait(entry.model)} streaming={entry.streaming} />
          </span>
          <span className="mdl-cell mdl-size" style={{ width: cols.size }}>
            {entry.sizeMb === 0 ? '—' : total}
          </span>
          {p.hasActions && <span className="mdl-actions">{p.actions}</span>}
        </>
      )}
    </div>
  );
}
