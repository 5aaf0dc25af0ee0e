// A row of mutually exclusive choices, shown as one segmented control.
import { onRadioKeys, radioTabIndex } from '../lib/radioGroup';

export function Segmented<T extends string>({
  label,
  options,
  value,
  onChange,
  text,
  testId,
}: {
  label: string;
  options: readonly T[];
  value: T;
  onChange: (choice: T) => void;
  text: (choice: T) => string;
  testId?: string;
}) {
  return (
    <div className="v-seg" role="radiogroup" aria-label={label} data-testid={testId} onKeyDown={onRadioKeys}>
      {options.map((o) => (
        <button
          key={o}
          type="button"
          role="radio"
          aria-checked={value === o}
          tabIndex={radioTabIndex(options, value, o)}
          className={value === o ? 'v-seg-on' : ''}
          onClick={() => onChange(o)}
        >
          {text(o)}
        </button>
      ))}
    </div>
  );
}
