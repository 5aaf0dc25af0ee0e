import { act, cleanup, render } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { backend } from '../../testing/fakeBackend';
import { i18n } from '../../theme/i18n';

vi.mock('../../theme/ipc', async () => (await import('../../testing/fakeBackend')).ipcMock);

import KvislPill from '../KvislPill';

afterEach(cleanup);

it.each([
  ['listening', 'kvisl_overlay.listening'],
  ['locked', 'kvisl_overlay.handsfree'],
  ['writing', 'kvisl_overlay.writing'],
  ['inserted', 'kvisl_overlay.inserted'],
] as const)('in demo mode shows %s and neither listens nor reports', async (state, label) => {
  backend.reset();
  const view = render(<KvislPill demo={state} />);
  await act(async () => {
    await new Promise((r) => setTimeout(r, 20));
  });
  const pill = view.container.querySelector('.pill-demo')!;
  expect(pill.getAttribute('data-state')).toBe(state);
  expect(pill.getAttribute('aria-label')).toBe(String(i18n.t(label)));
  expect(backend.calls).toEqual([]);
  expect(backend.listening('show-overlay')).toBe(0);
});
