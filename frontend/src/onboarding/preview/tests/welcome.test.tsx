// The welcome screen hands the focus to the language search a moment after it opens, unless the
// user has put the focus on the screen already: a menu opened before that moment keeps the keys.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import '../../../theme/i18n';
import { SEARCH_FOCUS_MS, Welcome } from '../Welcome';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const screen = () => render(<Welcome progress={{ index: 0, count: 5 }} onNext={() => {}} />).container;

describe('welcome screen focus', () => {
  it('gives the search the focus once the screen has opened', () => {
    const root = screen();
    act(() => vi.advanceTimersByTime(SEARCH_FOCUS_MS));
    expect(document.activeElement).toBe(root.querySelector('.pv-chip-input'));
  });

  it('leaves the focus in a menu the user opened before that', () => {
    const root = screen();
    fireEvent.click(root.querySelector('.pv-menu-button')!);
    const list = root.querySelector('.pv-menu-list');
    expect(document.activeElement).toBe(list);
    act(() => vi.advanceTimersByTime(SEARCH_FOCUS_MS));
    expect(document.activeElement).toBe(list);
  });
});
