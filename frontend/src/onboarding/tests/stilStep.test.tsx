import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../../testing/fakeBackend';
import { i18n } from '../../theme/i18n';
import { Stil } from '../steps/Stil';
import { WORD_MS } from '../stil';

vi.mock('../../theme/ipc', async () => (await import('../../testing/fakeBackend')).ipcMock);
vi.mock('../../lib/notify', () => ({ notifyError: vi.fn(), notifySuccess: vi.fn(), notifyInfo: vi.fn(), notifyPlain: vi.fn() }));

const t = (k: string): string => String(i18n.t(k));
const body = () => document.querySelector('.ob-mail-body')?.textContent ?? '';

async function flush(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  backend.reset();
  localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('style step', () => {
  it('shows the stored choice whole, and retypes the example at 28 ms a word after a pick', async () => {
    localStorage.setItem('kvisla.slikSkriverDu', JSON.stringify({ meldinger: 'noytral', jobbchat: 'noytral', epost: 'uformell', ki_og_andre: 'noytral' }));
    render(<Stil sub={2} onSub={vi.fn()} onDone={vi.fn()} onSkip={vi.fn()} />);
    await flush(0);
    expect(backend.called('get_slik_skriver_du')).toHaveLength(1);
    expect(screen.getByRole('radio', { name: 'Uformell' }).getAttribute('aria-checked')).toBe('true');
    expect(body()).toBe(t('kvisl_onboarding.slik.epost.ex_uformell'));

    fireEvent.click(screen.getByRole('radio', { name: 'Formell' }));
    const whole = t('kvisl_onboarding.slik.epost.ex_formell');
    const words = whole.split(/\s+/).filter(Boolean);
    await flush(0);
    expect(body()).toBe('');
    await flush(WORD_MS);
    expect(body().trim()).toBe(words[0]);
    await flush(WORD_MS * 2);
    expect(body().trim().split(/\s+/)).toEqual(words.slice(0, 3));
    await flush(WORD_MS * (words.length - 3) - 1);
    expect(body()).not.toBe(whole);
    await flush(1);
    expect(body()).toBe(whole);
    expect(WORD_MS).toBe(28);
  });

  it('opens at the neutral choices when nothing is stored', async () => {
    render(<Stil sub={0} onSub={vi.fn()} onDone={vi.fn()} onSkip={vi.fn()} />);
    await flush(0);
    expect(screen.getByRole('radio', { name: t('kvisl_onboarding.slik.meldinger.noytral') }).getAttribute('aria-checked')).toBe('true');
  });

  it('moves through the sub-steps and skips', async () => {
    const onSub = vi.fn();
    const onSkip = vi.fn();
    render(<Stil sub={1} onSub={onSub} onDone={vi.fn()} onSkip={onSkip} />);
    await flush(0);
    fireEvent.click(screen.getByRole('button', { name: t('kvisl_onboarding.next') }));
    expect(onSub).toHaveBeenLastCalledWith(2);
    fireEvent.click(screen.getByRole('button', { name: t('kvisl_onboarding.back') }));
    expect(onSub).toHaveBeenLastCalledWith(0);
    fireEvent.click(screen.getByRole('button', { name: t('kvisl_onboarding.skip') }));
    expect(onSkip).toHaveBeenCalledTimes(1);
  });
});
