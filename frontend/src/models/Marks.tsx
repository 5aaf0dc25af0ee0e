// The table's small pictures: grade chips, speed bars and the download ring, with their tooltips.
import { useTranslation } from 'react-i18next';
import type { CatalogModel } from '../catalog/catalog';
import { joinedNames, languageName } from '../catalog/languages';
import { speedLevel, type Grade, type Grading } from '../catalog/recommend';
import { Tooltip } from './Tooltip';

export function ProgressRing({ value, size = 18, pulsing }: { value: number; size?: number; pulsing?: boolean }) {
  const r = size / 2 - 2;
  const c = 2 * Math.PI * r;
  const v = Math.max(0, Math.min(1, value));
  return (
    <svg className={'mdl-ring' + (pulsing ? ' mdl-pulse' : '')} width={size} height={size} viewBox={`0 0 ${size} ${size}`} aria-hidden="true">
      <circle cx={size / 2} cy={size / 2} r={r} className="mdl-ring-track" strokeWidth={2.5} fill="none" />
      <circle
        cx={size / 2}
        cy={size / 2}
        r={r}
        className="mdl-ring-arc"
        strokeWidth={2.5}
        fill="none"
        strokeDasharray={c}
        strokeDashoffset={c * (1 - v)}
        transform={`rotate(-90 ${size / 2} ${size / 2})`}
      />
    </svg>
  );
}

export function Chip({ grade, compact }: { grade: Grade; compact?: boolean }) {
  const look = grade.letter === 'none' ? 'none' : grade.letter;
  return <span className={`mdl-chip mdl-chip-${look}${compact ? ' mdl-chip-compact' : ''}`}>{grade.label}</span>;
}

// One language's chip, or the overall chip with each language's grade in its tooltip.
export function GradeChip({ grading, model, language, compact }: { grading: Grading; model: CatalogModel | undefined; language?: string; compact?: boolean }) {
  const { t, i18n } = useTranslation();
  const ui = i18n.language;
  const langs = language ? [language] : grading.langs;
  const grade = language ? grading.grade(model, language) : grading.overall(model);
  const name = (code: string) => languageName(code, ui);
  const graded = grade.letter !== 'none';
  const title = language
    ? graded
      ? t('modelTable.rubric.gradeTitle', { language: name(language), grade: grade.label })
      : t('modelTable.rubric.accuracyTitle')
    : graded
      ? t('modelTable.rubric.overallTitle', { grade: grade.label })
      : t('modelTable.rubric.overall');
  const unsupported = langs.filter((l) => grading.grade(model, l).unsupported);
  const text =
    unsupported.length > 0
      ? t('modelTable.rubric.unsupported', { language: joinedNames(unsupported, ui) })
      : !graded || !model
        ? t('modelTable.rubric.unrated', { language: joinedNames(langs, ui) })
        : t(`modelTable.rubric.meaning.${grade.letter}`);
  return (
    <Tooltip
      title={title}
      text={
        <>
          <span>{text}</span>
          {!language && langs.length > 1 && (
            <span className="mdl-breakdown">
              {langs.map((l) => (
                <span key={l} className="mdl-breakdown-row">
                  <span>{name(l)}</span>
                  <b>{grading.grade(model, l).label}</b>
                </span>
              ))}
            </span>
          )}
        </>
      }
    >
      <span tabIndex={-1}>
        <Chip grade={grade} compact={compact} />
      </span>
    </Tooltip>
  );
}

export function Bars({ level, measured }: { level: number; measured: boolean }) {
  return (
    <span className={'mdl-bars' + (measured ? '' : ' mdl-bars-untimed')} aria-hidden="true">
      {[5, 8, 11, 14].map((h, i) => (
        <span key={h} className={i < level ? 'mdl-bar mdl-bar-on' : 'mdl-bar'} style={{ height: h }} />
      ))}
    </span>
  );
}

export function SpeedBars({ wait, streaming }: { wait: number | null; streaming?: boolean }) {
  const { t } = useTranslation();
  const level = speedLevel(wait);
  const measured = wait !== null;
  const title = measured ? t('modelTable.rubric.speedTitle', { speed: t(`modelTable.rubric.speedName.${level}`) }) : t('modelTable.speed');
  const meaning = t(`modelTable.rubric.speedMeaning.${level}`);
  const text = !measured ? t('modelTable.rubric.untimed') : streaming ? t('modelTable.rubric.speedPreview', { meaning }) : meaning;
  return (
    <Tooltip title={title} text={text}>
      <Bars level={level} measured={measured} />
    </Tooltip>
  );
}
