import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useMedia } from '../media';

// A desktop whose reduced-motion setting can be turned while the window is open.
function desktop(start: boolean) {
  let matches = start;
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return matches;
    },
    addEventListener: (_: string, f: () => void) => listeners.add(f),
    removeEventListener: (_: string, f: () => void) => listeners.delete(f),
  };
  vi.stubGlobal('matchMedia', () => query);
  return {
    turn: (on: boolean) => {
      matches = on;
      for (const f of listeners) f();
    },
    listening: () => listeners.size,
  };
}

function Probe() {
  return <span data-testid="m">{useMedia('(prefers-reduced-motion: reduce)') ? 'still' : 'moving'}</span>;
}

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('a media query followed as it changes', () => {
  it('answers what holds now, then each change, and stops listening when gone', () => {
    const d = desktop(false);
    const { unmount } = render(<Probe />);
    expect(screen.getByTestId('m').textContent).toBe('moving');
    act(() => d.turn(true));
    expect(screen.getByTestId('m').textContent).toBe('still');
    act(() => d.turn(false));
    expect(screen.getByTestId('m').textContent).toBe('moving');
    unmount();
    expect(d.listening()).toBe(0);
  });
});
