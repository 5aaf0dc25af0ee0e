// The spoken-languages picker: chips of the chosen languages and a search over the catalogue's
// languages. In the preview every chip can be removed and nothing is suggested.
import { forwardRef, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { containsLanguage, entryFor, languageName, searchLanguages } from '../../catalog/languages';

export interface SpokenPickerProps {
  value: string[];
  onChange: (next: string[]) => void;
  label: string;
}

export const SpokenPicker = forwardRef<HTMLInputElement, SpokenPickerProps>(function SpokenPicker({ value, onChange, label }, inputRef) {
  const { t, i18n } = useTranslation();
  const ui = i18n.language;
  const [query, setQuery] = useState('');
  const [focused, setFocused] = useState(false);
  const list = useRef<HTMLUListElement>(null);
  const name = (code: string) => languageName(code, ui);
  const found = searchLanguages(query, ui);
  const matches = found.filter((e) => !containsLanguage(value, e.code));
  const already = found.filter((e) => containsLanguage(value, e.code));
  const change = (next: string[]) => {
    onChange(next);
    list.current?.scrollTo?.({ top: 0 });
  };
  const add = (code: string) => {
    change([...value, code]);
    setQuery('');
  };
  const q = query.trim();
  return (
    <div
      className="pv-spoken"
      onFocus={() => setFocused(true)}
      onBlur={(e) => !e.currentTarget.contains(e.relatedTarget as Node) && setFocused(false)}
    >
      <label className="pv-label">{label}</label>
      <div className="pv-chips">
        {value.map((code) => (
          <span key={code} className="pv-chip" data-language={code}>
            {name(entryFor(code).code)}
            <button type="button" aria-label={t('languagePicker.remove', { language: name(code) })} onClick={() => change(value.filter((c) => c !== code))}>
              ×
            </button>
          </span>
        ))}
        <input
          ref={inputRef}
          className="pv-chip-input"
          value={query}
          aria-label={label}
          placeholder={value.length > 0 ? t('languagePicker.addAnother') : t('languagePicker.search')}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.nativeEvent.isComposing) return;
            if (e.key === 'Enter' && q && matches[0]) {
              e.preventDefault();
              add(matches[0].code);
            } else if (e.key === 'Backspace' && !query && value.length > 0) change(value.slice(0, -1));
            else if (e.key === 'Escape') {
              if (query) setQuery('');
              else (e.target as HTMLInputElement).blur();
            }
          }}
        />
      </div>
      {focused || value.length === 0 ? (
        <ul className="pv-spoken-list" ref={list} role="listbox" aria-label={label} tabIndex={0}>
          {matches.length === 0 ? (
            <li className="pv-muted">
              {already.length > 0
                ? t('languagePicker.alreadyAdded', { count: already.length, languages: already.map((e) => name(e.code)).join(', ') })
                : t('onboarding.welcome.noMatch', { query: q })}
            </li>
          ) : null}
          {matches.map((e) => (
            <li key={e.code} role="option" aria-selected={false} data-language={e.code} className="pv-spoken-option" onMouseDown={(ev) => ev.preventDefault()} onClick={() => add(e.code)}>
              <span>{name(e.code)}</span>
              {name(e.code) !== e.native ? <span className="pv-muted" lang={e.code}>{e.native}</span> : null}
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
});
