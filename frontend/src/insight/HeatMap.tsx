// The heat map view of a heat grid.
import { useTranslation } from 'react-i18next';
import { dateOf, dayKey } from '../home/figures';
import { formatCount, localeFor } from '../lib/format';
import { monthLabels, type HeatGrid } from './heat';

export function HeatMap({ grid, streak }: { grid: HeatGrid; streak: number }) {
  const { t, i18n } = useTranslation();
  const locale = localeFor(i18n.language);
  const months = monthLabels(grid, locale);
  const today = dayKey(new Date());
  const weekday = (i: number) => new Intl.DateTimeFormat(locale, { weekday: 'short' }).format(new Date(2027, 2, 1 + i));
  const dayText = (day: string) => new Intl.DateTimeFormat(locale, { weekday: 'long', day: 'numeric', month: 'long' }).format(dateOf(day));
  return (
    <div className="v-heat" role="img" aria-label={t('kvisl_settings.vovediz.heatLabel', { count: grid.length })} data-testid="heat">
      <div className="v-heat-months" style={{ gridTemplateColumns: `repeat(${grid.length}, 1fr)` }}>
        {months.map((m, i) => (
          <span key={i}>{m ?? ''}</span>
        ))}
      </div>
      <div className="v-heat-body">
        <div className="v-heat-days">
          {[0, 1, 2, 3, 4, 5, 6].map((i) => (
            <span key={i}>{i % 2 === 0 && i < 5 ? weekday(i) : ''}</span>
          ))}
        </div>
        <div className="v-heat-grid" style={{ gridTemplateColumns: `repeat(${grid.length}, 1fr)` }}>
          {grid.map((column, ci) => (
            <div key={ci} className="v-heat-col">
              {column.map((c) => (
                <span
                  key={c.day}
                  className={'v-cell v-l' + c.level + (c.day === today ? ' v-cell-today' : '')}
                  title={
                    c.level === -2
                      ? undefined
                      : c.words > 0
                        ? t('kvisl_settings.vovediz.heatDay', { day: dayText(c.day), words: formatCount(c.words) })
                        : t('kvisl_settings.vovediz.heatDayNone', { day: dayText(c.day) })
                  }
                />
              ))}
            </div>
          ))}
        </div>
      </div>
      {streak >= 2 && <div className="v-heat-badge">{t('kvisl_settings.vovediz.heatNow', { count: streak })}</div>}
    </div>
  );
}
