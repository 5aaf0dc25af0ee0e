import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { backend } from '../../testing/fakeBackend';
import { i18n } from '../../theme/i18n';
import { KANAL_ANSWERS } from '../flow';
import { Kanal } from '../steps/Kanal';

vi.mock('../../theme/ipc', async () => (await import('../../testing/fakeBackend')).ipcMock);

beforeEach(() => {
  backend.reset();
  backend.on('kvisl_kanal_svar', null);
});
afterEach(cleanup);

it('shows the answers in order and sends only the first click', () => {
  const next = vi.fn();
  render(<Kanal onNext={next} onBack={() => undefined} />);
  const answers = [...document.querySelectorAll('[data-answer]')].map((b) => b.getAttribute('data-answer'));
  expect(answers).toEqual([...KANAL_ANSWERS, 'hopp']);
  const button = screen.getByRole('button', { name: String(i18n.t('kvisl_onboarding.kanal.kollega')) });
  fireEvent.click(button);
  fireEvent.click(button);
  fireEvent.click(screen.getByRole('button', { name: String(i18n.t('kvisl_onboarding.kanal.hopp')) }));
  expect(backend.callsOf('kvisl_kanal_svar')).toEqual([{ svar: 'kollega' }]);
  expect(next).toHaveBeenCalledTimes(1);
});
