import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';

vi.mock('../../theme/ipc', async () => {
  const { ipcMock } = await import('../../testing/fakeBackend');
  return ipcMock;
});

import { Select, type Option } from '../rows';

afterEach(cleanup);

const options: Option[] = [
  { value: 'auto', label: 'Finn språket selv' },
  { value: 'nb', label: 'Norsk bokmål' },
  { value: 'de', label: 'Tysk' },
  { value: 'sv', label: 'Svensk' },
];

function show(onChange = vi.fn()) {
  render(<Select value="nb" options={options} label="Språk" onChange={onChange} search={{ placeholder: 'Søk', noResults: 'Ingen treff' }} />);
  fireEvent.click(screen.getByRole('button', { name: /^Språk:/ }));
  return { onChange, input: screen.getByPlaceholderText('Søk') };
}

const listed = () => screen.queryAllByRole('option').map((o) => o.getAttribute('data-value'));

describe('a select with a search', () => {
  it('keeps the options whose label holds the query, and Enter picks the first', () => {
    const { onChange, input } = show();
    expect(listed()).toEqual(['auto', 'nb', 'de', 'sv']);
    fireEvent.change(input, { target: { value: 'SK' } });
    expect(listed()).toEqual(['nb', 'de', 'sv']);
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onChange).toHaveBeenCalledWith('nb');
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('says so when nothing matches, and Escape closes it with the search cleared', () => {
    const { onChange, input } = show();
    fireEvent.change(input, { target: { value: 'fransk' } });
    expect(listed()).toEqual([]);
    expect(screen.getByText('Ingen treff')).toBeTruthy();
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onChange).not.toHaveBeenCalled();
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /^Språk:/ }));
    expect((screen.getByPlaceholderText('Søk') as HTMLInputElement).value).toBe('');
  });

  it('a press outside closes it', () => {
    show();
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole('listbox')).toBeNull();
  });
});

describe('a select by keyboard', () => {
  it('moves with the arrows from the chosen option, picks with Enter, and Escape closes onto the button', () => {
    const onChange = vi.fn();
    render(<Select value="nb" options={options} label="Språk" onChange={onChange} />);
    const button = screen.getByRole('button', { name: /^Språk:/ });
    fireEvent.click(button);
    // The open list has the focus and names the option the arrows are on; the button names none.
    const list = screen.getByRole('listbox');
    expect(document.activeElement).toBe(list);
    expect(button.hasAttribute('aria-activedescendant')).toBe(false);
    const active = () => document.getElementById(list.getAttribute('aria-activedescendant') ?? '')?.getAttribute('data-value');
    expect(active()).toBe('nb');
    fireEvent.keyDown(list, { key: 'ArrowDown' });
    fireEvent.keyDown(list, { key: 'ArrowDown' });
    expect(active()).toBe('sv');
    fireEvent.keyDown(list, { key: 'ArrowDown' });
    expect(active()).toBe('sv');
    fireEvent.keyDown(list, { key: 'Home' });
    expect(active()).toBe('auto');
    fireEvent.keyDown(list, { key: 'Enter' });
    expect(onChange).toHaveBeenCalledWith('auto');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(document.activeElement).toBe(button);

    fireEvent.click(button);
    fireEvent.keyDown(screen.getByRole('listbox'), { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(document.activeElement).toBe(button);
    expect(onChange).toHaveBeenCalledTimes(1);
  });
});
