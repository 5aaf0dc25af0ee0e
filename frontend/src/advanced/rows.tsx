// The row kinds of the advanced page: every row has a title and a description, and while the
// settings store writes the row's key its control is disabled and a spinner shows.
import { useEffect, useId, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useSettingsStore, type AppSettings, type BooleanSettingKey, type NumberSettingKey, type SettingKey } from '../stores/settingsStore';
import { usePressOutside } from './pressOutside';
import { Switch as SharedSwitch } from '../lib/Switch';

export function Spinner() {
  return <span className="adv-spinner" role="status" aria-hidden="true" />;
}

export function Group({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="adv-group">
      <h2 className="adv-group-title">{title}</h2>
      <div className="adv-group-rows">{children}</div>
    </section>
  );
}

export function Row({
  title,
  description,
  tooltip = true,
  stacked,
  busy,
  children,
  testId,
}: {
  title: string;
  description?: string;
  tooltip?: boolean;
  stacked?: boolean;
  busy?: boolean;
  children?: ReactNode;
  testId?: string;
}) {
  return (
    <div className={'adv-row' + (stacked ? ' adv-row-stacked' : '')} data-row={testId}>
      <div className="adv-row-text" title={tooltip ? description : undefined}>
        <div className="adv-row-title">{title}</div>
        {!tooltip && description ? <div className="adv-row-description">{description}</div> : null}
      </div>
      <div className="adv-row-control">
        {busy ? <Spinner /> : null}
        {children}
      </div>
    </div>
  );
}

export const useBusy = (key: string) => useSettingsStore((s) => s.isUpdating[key] === true);

export function Switch({
  checked,
  disabled,
  label,
  onChange,
  testId,
}: {
  checked: boolean;
  disabled?: boolean;
  label: string;
  onChange: (v: boolean) => void;
  testId?: string;
}) {
  return <SharedSwitch checked={checked} label={label} disabled={disabled} setting={testId} onChange={onChange} />;
}

export function SwitchRow({
  setting,
  title,
  description,
  fallback = false,
  disabled,
  checkedOverride,
}: {
  setting: BooleanSettingKey;
  title: string;
  description?: string;
  fallback?: boolean;
  disabled?: boolean;
  checkedOverride?: boolean;
}) {
  const value = useSettingsStore((s) => s.settings?.[setting]);
  const busy = useBusy(setting);
  const checked = checkedOverride ?? (typeof value === 'boolean' ? value : fallback);
  return (
    <Row title={title} description={description} busy={busy} testId={setting}>
      <Switch
        checked={checked}
        disabled={busy || disabled}
        label={title}
        testId={setting}
        onChange={(v) => void useSettingsStore.getState().updateSetting(setting, v)}
      />
    </Row>
  );
}

export interface Option {
  value: string;
  label: string;
  description?: string;
  disabled?: boolean;
}

// Text for a list that can be searched: the input's placeholder and the line when nothing matches.
export interface SelectSearch {
  placeholder: string;
  noResults: string;
  // The options the query keeps, in their order; by default those whose label contains it.
  filter?: (options: Option[], query: string) => Option[];
}

const byLabel = (options: Option[], query: string) => {
  const q = query.trim().toLowerCase();
  return q ? options.filter((o) => o.label.toLowerCase().includes(q)) : options;
};

// A drop-down of options; a click outside closes it (and clears its search).
export function Select({
  value,
  options,
  placeholder,
  disabled,
  onChange,
  onOpen,
  label,
  testId,
  search,
}: {
  value: string | null;
  options: Option[];
  placeholder?: string;
  disabled?: boolean;
  onChange: (v: string) => void;
  onOpen?: () => void;
  label: string;
  testId?: string;
  search?: SelectSearch;
}) {
  const { t } = useTranslation();
  const [open, setOpenState] = useState(false);
  const [query, setQuery] = useState('');
  const box = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const uid = useId();
  // The option the arrow keys are on, by its place in the listed options.
  const [active, setActive] = useState(-1);
  const chosen = options.find((o) => o.value === value);
  const listed = search ? (search.filter ?? byLabel)(options, query) : options;
  const setOpen = (next: boolean) => {
    setOpenState(next);
    if (!next) setQuery('');
    setActive(next ? listed.findIndex((o) => o.value === value) : -1);
  };
  usePressOutside(box, open, () => setOpen(false));
  // Without a search field the open list takes the focus and names the option the arrows are on:
  // a button may not carry the active option.
  useEffect(() => {
    if (open && !search) list.current?.focus();
  }, [open, search]);
  const pick = (o: Option) => {
    if (o.disabled) return;
    setOpen(false);
    button.current?.focus();
    onChange(o.value);
  };
  // The list by keyboard: the arrows, Home and End move, Enter or Space picks, Escape closes with
  // the focus back on the button.
  const onListKey = (e: KeyboardEvent) => {
    if (!open || e.nativeEvent.isComposing) return;
    const enabled = listed.map((o, i) => (o.disabled ? -1 : i)).filter((i) => i >= 0);
    const move = (to: number | undefined) => {
      e.preventDefault();
      if (to !== undefined) setActive(to);
    };
    const at = enabled.indexOf(active);
    if (e.key === 'ArrowDown') move(enabled[Math.min(at + 1, enabled.length - 1)] ?? enabled[0]);
    else if (e.key === 'ArrowUp') move(enabled[Math.max(at - 1, 0)] ?? enabled[0]);
    else if (e.key === 'Home') move(enabled[0]);
    else if (e.key === 'End') move(enabled[enabled.length - 1]);
    else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      setOpen(false);
      button.current?.focus();
    } else if (e.key === 'Enter' || (e.key === ' ' && !search)) {
      e.preventDefault();
      const o = listed[active] ?? listed[enabled[0]];
      if (o) pick(o);
    }
  };
  return (
    <div className="adv-select" ref={box} data-setting={testId} onKeyDown={onListKey}>
      <button
        ref={button}
        type="button"
        className="adv-select-button"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? `${uid}-list` : undefined}
        // The name holds what the button shows, so a voice command that says it finds it.
        aria-label={`${label}: ${chosen ? chosen.label : (placeholder ?? '')}`}
        disabled={disabled}
        onClick={() => {
          if (!open) onOpen?.();
          setOpen(!open);
        }}
      >
        <span className={chosen ? '' : 'adv-placeholder'}>{chosen ? chosen.label : (placeholder ?? '')}</span>
        <span className="adv-chevron" aria-hidden="true">▾</span>
      </button>
      {open ? (
        <div className="adv-select-list">
          {search ? (
            <input
              className="adv-input adv-select-search"
              autoFocus
              value={query}
              placeholder={search.placeholder}
              aria-label={search.placeholder}
              aria-controls={`${uid}-list`}
              aria-activedescendant={active >= 0 ? `${uid}-${active}` : undefined}
              onChange={(e) => {
                setQuery(e.target.value);
                setActive(-1);
              }}
            />
          ) : null}
          <ul
            ref={list}
            role="listbox"
            id={`${uid}-list`}
            aria-label={label}
            tabIndex={search ? -1 : 0}
            aria-activedescendant={!search && active >= 0 ? `${uid}-${active}` : undefined}
          >
            {listed.length === 0 ? <li className="adv-select-empty">{search && options.length > 0 ? search.noResults : t('common.noOptionsFound')}</li> : null}
            {listed.map((o, i) => (
              <li
                key={o.value}
                id={`${uid}-${i}`}
                role="option"
                aria-selected={o.value === value}
                aria-disabled={o.disabled || undefined}
                data-value={o.value}
                className={'adv-option' + (o.value === value ? ' adv-option-on' : '') + (i === active ? ' adv-option-active' : '')}
                onClick={() => pick(o)}
              >
                <span>{o.label}</span>
                {o.description ? <span className="adv-option-description">{o.description}</span> : null}
              </li>
            ))}
          </ul>
        </div>
      ) : null}
    </div>
  );
}

// The list's values are the key's values as the page offers them; the back end refuses an unknown one.
export function SelectRow<K extends SettingKey>({
  setting,
  title,
  description,
  options,
  fallback,
  disabled,
  placeholder,
  onChoose,
  onOpen,
  shown,
  reset,
  search,
}: {
  setting: K;
  title: string;
  description?: string;
  options: Option[];
  fallback?: string;
  disabled?: boolean;
  placeholder?: string;
  onChoose?: (v: string) => void;
  onOpen?: () => void;
  shown?: string | null;
  reset?: boolean;
  search?: SelectSearch;
}) {
  const { t } = useTranslation();
  const value = useSettingsStore((s) => s.settings?.[setting]);
  const busy = useBusy(setting);
  const current = shown !== undefined ? shown : typeof value === 'string' ? value : (fallback ?? null);
  return (
    <Row title={title} description={description} busy={busy} testId={setting}>
      <Select
        value={current}
        options={options}
        placeholder={placeholder}
        disabled={busy || disabled}
        label={title}
        testId={setting}
        onOpen={onOpen}
        search={search}
        onChange={(v) => (onChoose ? onChoose(v) : void useSettingsStore.getState().updateSetting(setting, v as AppSettings[K]))}
      />
      {reset ? <ResetButton setting={setting} disabled={busy || disabled} label={t('settings.reset')} /> : null}
    </Row>
  );
}

export function ResetButton({ setting, disabled, label }: { setting: SettingKey; disabled?: boolean; label: string }) {
  return (
    <button
      type="button"
      className="adv-icon-button"
      aria-label={label}
      title={label}
      disabled={disabled}
      onClick={() => void useSettingsStore.getState().resetSetting(setting)}
    >
      ↺
    </button>
  );
}

export function SliderRow({
  setting,
  title,
  description,
  min,
  max,
  step,
  fallback,
  format,
  reset,
  disabled,
}: {
  setting: NumberSettingKey;
  title: string;
  description?: string;
  min: number;
  max: number;
  step: number;
  fallback: number;
  format: (v: number) => string;
  reset?: boolean;
  disabled?: boolean;
}) {
  const { t } = useTranslation();
  const value = useSettingsStore((s) => s.settings?.[setting]);
  const busy = useBusy(setting);
  const n = typeof value === 'number' && Number.isFinite(value) ? value : fallback;
  return (
    <Row title={title} description={description} testId={setting}>
      {/* Every movement saves, so the range stays usable while a value is written; the spinner's
          place is kept so that the slider does not jump. */}
      <span className={'adv-spinner' + (busy ? '' : ' adv-spinner-idle')} role="status" aria-hidden="true" />
      <input
        type="range"
        className="adv-slider"
        aria-label={title}
        data-setting={setting}
        min={min}
        max={max}
        step={step}
        value={n}
        disabled={disabled}
        onChange={(e) => void useSettingsStore.getState().updateSetting(setting, Number(e.target.value))}
      />
      <span className="adv-slider-value">{format(n)}</span>
      {reset ? <ResetButton setting={setting} disabled={busy || disabled} label={t('settings.reset')} /> : null}
    </Row>
  );
}
