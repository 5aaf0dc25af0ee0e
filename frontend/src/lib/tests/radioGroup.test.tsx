import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { onRadioKeys, radioTabIndex } from '../radioGroup';

const options = ['myk', 'pop', 'marimba', 'av'] as const;

// A group as the pages build one: the last option disabled.
function Group({ choose, start }: { choose: boolean; start: (typeof options)[number] | null }) {
  const [value, setValue] = useState(start);
  return (
    <div role="radiogroup" aria-label="Lyd" onKeyDown={(e) => onRadioKeys(e, choose)}>
      {options.map((o) => (
        <button key={o} type="button" role="radio" aria-checked={value === o} tabIndex={radioTabIndex(options, value, o)} disabled={o === 'av'} onClick={() => setValue(o)}>
          {o}
        </button>
      ))}
    </div>
  );
}

const radio = (name: string) => screen.getByRole('radio', { name });
const checked = () => screen.getAllByRole('radio').filter((r) => r.getAttribute('aria-checked') === 'true').map((r) => r.textContent);

afterEach(cleanup);

describe('a group of radios', () => {
  it('is one Tab stop, the checked option or else the first', () => {
    render(<Group choose start="pop" />);
    expect(screen.getAllByRole('radio').map((r) => r.tabIndex)).toEqual([-1, 0, -1, -1]);
    cleanup();
    render(<Group choose start={null} />);
    expect(screen.getAllByRole('radio').map((r) => r.tabIndex)).toEqual([0, -1, -1, -1]);
  });

  it('moves the choice with the arrows, Home and End, past a disabled option and round', () => {
    render(<Group choose start="myk" />);
    radio('myk').focus();
    for (const [key, focused] of [['ArrowRight', 'pop'], ['ArrowDown', 'marimba'], ['ArrowRight', 'myk'], ['ArrowLeft', 'marimba'], ['Home', 'myk'], ['End', 'marimba']] as const) {
      fireEvent.keyDown(document.activeElement!, { key });
      expect(document.activeElement, key).toBe(radio(focused));
      expect(checked(), key).toEqual([focused]);
    }
  });

  it('moves the focus alone where choosing starts work', () => {
    render(<Group choose={false} start="myk" />);
    radio('myk').focus();
    fireEvent.keyDown(radio('myk'), { key: 'ArrowDown' });
    expect(document.activeElement).toBe(radio('pop'));
    expect(checked()).toEqual(['myk']);
  });
});
