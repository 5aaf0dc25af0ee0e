// The settings page's building blocks: titled groups, rows with a title, help and a control, and
// the pages' switch.
import type { ReactNode } from 'react';
import { onRadioKeys, radioTabIndex } from '../lib/radioGroup';

export function Group({ id, title, children }: { id?: string; title?: string; children: ReactNode }) {
  return (
    <section className="in-group" data-group={id}>
      {title ? <h2 className="in-group-title">{title}</h2> : null}
      <div className="in-card">{children}</div>
    </section>
  );
}

export function Row(props: { title: ReactNode; help?: ReactNode; children?: ReactNode; id?: string; stacked?: boolean; testId?: string }) {
  return (
    <div className={'in-row' + (props.stacked ? ' in-row-stacked' : '')} data-testid={props.testId}>
      <div className="in-row-text">
        <div className="in-row-title" id={props.id}>
          {props.title}
        </div>
        {props.help ? <div className="in-row-help">{props.help}</div> : null}
      </div>
      {props.children !== undefined ? <div className="in-row-control">{props.children}</div> : null}
    </div>
  );
}

export { Switch } from '../lib/Switch';

export function Segments<T extends string>(props: { value: T; options: readonly { value: T; label: string }[]; onChange: (v: T) => void; label: string; disabled?: boolean }) {
  return (
    <div className="in-segments" role="radiogroup" aria-label={props.label} onKeyDown={onRadioKeys}>
      {props.options.map((o) => (
        <button
          key={o.value}
          type="button"
          role="radio"
          aria-checked={o.value === props.value}
          tabIndex={radioTabIndex(props.options.map((x) => x.value), props.value, o.value)}
          disabled={props.disabled}
          className={'in-segment' + (o.value === props.value ? ' in-segment-on' : '')}
          onClick={() => o.value !== props.value && props.onChange(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}
