// The share dialog draws its picture once for the card it was opened with: the insight page hands
// it the card anew at each of its renders, which must not throw away the drawing under way.
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';

vi.mock('../../theme/ipc', async () => {
  const { ipcMock } = await import('../../testing/fakeBackend');
  return ipcMock;
});

const drawn = vi.hoisted(() => ({ finish: [] as Array<(bytes: Uint8Array) => void> }));
vi.mock('../shareCard', async (original) => ({
  ...(await original<typeof import('../shareCard')>()),
  waitForFonts: () => Promise.resolve(),
  drawShareCard: vi.fn(),
  canvasPng: () => new Promise<Uint8Array>((resolve) => drawn.finish.push(resolve)),
}));

import ShareDialog from '../ShareDialog';
import { drawShareCard, type ShareCardData } from '../shareCard';
import '../../theme/i18n';

const card = (words: string): ShareCardData => ({
  lead: 'I desember',
  words,
  tiles: [{ value: '1 120', label: 'ord i alt' }],
  heat: [[{ day: '2026-12-30', words: 120, level: 2 }]],
  site: 'kvisla.no',
});

beforeEach(() => {
  drawn.finish = [];
  vi.mocked(drawShareCard).mockClear();
  vi.spyOn(HTMLCanvasElement.prototype, 'toDataURL').mockReturnValue('data:image/png;base64,AA==');
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

it('a render with the same card while the picture is drawn keeps the drawing, and a new card draws anew', async () => {
  const { rerender } = render(<ShareDialog data={card('1 120')} onClose={() => {}} />);
  await act(async () => {});
  expect(drawShareCard).toHaveBeenCalledTimes(1);
  // The page renders again with an equal card, a new object, before the picture is done.
  rerender(<ShareDialog data={card('1 120')} onClose={() => {}} />);
  await act(async () => {});
  expect(drawShareCard).toHaveBeenCalledTimes(1);
  await act(async () => drawn.finish.at(-1)!(new Uint8Array([1])));
  expect(screen.getByTestId('share-image')).toBeTruthy();
  // Another card is another picture.
  rerender(<ShareDialog data={card('2 000')} onClose={() => {}} />);
  await act(async () => {});
  expect(drawShareCard).toHaveBeenCalledTimes(2);
});
