// A group of radios is one Tab stop: the checked option, or the first when none is checked. Inside
// it the arrow keys, Home and End move to the next, previous, first and last option.
import type { KeyboardEvent } from 'react';

export function radioTabIndex<T>(options: readonly T[], value: T | null | undefined, option: T): 0 | -1 {
  const stop = value !== null && value !== undefined && options.includes(value) ? value : options[0];
  return option === stop ? 0 : -1;
}

// The group's key handler (on the element with role "radiogroup"): the focus moves to the option
// the key names and, unless `choose` is false, that option is chosen (clicked) as it gets the
// focus. A group whose choice starts work (a model's download) moves only the focus, and Enter or
// Space chooses.
export function onRadioKeys(e: KeyboardEvent<HTMLElement>, choose = true): void {
  if (e.altKey || e.ctrlKey || e.metaKey) return;
  const radios = [...e.currentTarget.querySelectorAll<HTMLElement>('[role="radio"]')].filter(
    (r) => !r.matches(':disabled, [aria-disabled="true"]') && r.closest('[role="radiogroup"]') === e.currentTarget,
  );
  const from = (e.target as HTMLElement).closest<HTMLElement>('[role="radio"]');
  const at = from ? radios.indexOf(from) : -1;
  if (at < 0 || from !== e.target) return;
  const last = radios.length - 1;
  const next =
    e.key === 'ArrowRight' || e.key === 'ArrowDown' ? (at === last ? 0 : at + 1)
    : e.key === 'ArrowLeft' || e.key === 'ArrowUp' ? (at === 0 ? last : at - 1)
    : e.key === 'Home' ? 0
    : e.key === 'End' ? last
    : null;
  if (next === null) return;
  e.preventDefault();
  radios[next].focus();
  if (choose && next !== at) radios[next].click();
}
