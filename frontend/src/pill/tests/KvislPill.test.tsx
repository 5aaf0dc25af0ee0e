import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The back end as the pill sees it: commands answered from a table, events sent by the test.
const handlers = new Map<string, Set<(e: { event: string; payload: unknown }) => void>>();
const answers = new Map<string, (args: Record<string, unknown>) => unknown>();
const calls: { command: string; args: Record<string, unknown> }[] = [];

vi.mock('../../theme/ipc', () => ({
  windowLabel: 'recording_overlay',
  invoke: vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
    calls.push({ command, args });
    const answer = answers.get(command);
    if (!answer) throw `Command ${command} not found`;
    return answer(args);
  }),
  listen: vi.fn((event: string, handler: (e: { event: string; payload: unknown }) => void) => {
    if (!handlers.has(event)) handlers.set(event, new Set());
    handlers.get(event)!.add(handler);
    return () => handlers.get(event)!.delete(handler);
  }),
}));

import KvislPill, { LEAVE_MS } from '../KvislPill';

async function emit(event: string, payload: unknown = null) {
  await act(async () => {
    for (const h of handlers.get(event) ?? []) h({ event, payload });
  });
}

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

const called = (command: string) => calls.filter((c) => c.command === command);

beforeEach(() => {
  vi.useFakeTimers();
  handlers.clear();
  calls.length = 0;
  answers.clear();
  answers.set('get_app_settings', () => ({ overlay_position: 'bottom', theme: 'system', app_language: 'nb' }));
  answers.set('kvisl_pille_tilstand', () => null);
  answers.set('kvisl_overlay_shown', () => null);
  answers.set('kvisl_pille_flate', () => null);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function mount() {
  const view = render(<KvislPill />);
  await advance(0);
  return view;
}

const visual = (c: HTMLElement) => c.querySelector('.pill-window')?.getAttribute('data-visual');

describe('the pill page', () => {
  it('shows on a show event, acknowledges it on the next frame, and survives a hide that a show overtakes', async () => {
    const { container } = await mount();
    expect(visual(container)).toBe('hidden');
    await emit('show-overlay', 'recording');
    expect(visual(container)).toBe('listening');
    expect(container.querySelector('[role=status]')?.getAttribute('aria-label')).toBe('Lytter');
    expect(called('kvisl_overlay_shown')).toHaveLength(0);
    await advance(20);
    expect(called('kvisl_overlay_shown')).toHaveLength(1);

    await emit('hide-overlay');
    await advance(LEAVE_MS - 60);
    await emit('show-overlay', 'transcribing');
    await advance(LEAVE_MS * 2);
    expect(visual(container)).toBe('writing');
    expect(container.querySelector('[role=status]')?.getAttribute('aria-label')).toBe('Skriver …');

    await emit('hide-overlay');
    await advance(LEAVE_MS - 1);
    expect(visual(container)).toBe('writing');
    await advance(1);
    expect(visual(container)).toBe('hidden');
    await advance(20);
    // nothing drawn: the whole window is reported empty
    expect(called('kvisl_pille_flate').at(-1)?.args).toEqual({ x: 0, y: 0, w: 0, h: 0 });
  });

  it('sends an area report that did not arrive again at the next frame, and a delivered one once', async () => {
    let failures = 1;
    answers.set('kvisl_pille_flate', () => {
      if (failures-- > 0) throw 'the bridge is busy';
      return null;
    });
    await mount();
    await advance(200);
    const empty = called('kvisl_pille_flate').filter((c) => JSON.stringify(c.args) === JSON.stringify({ x: 0, y: 0, w: 0, h: 0 }));
    expect(empty).toHaveLength(2);
  });

  it('keeps one area report on its way at a time and sends the newest area waiting once it is answered', async () => {
    let release = () => {};
    let inFlight = 0;
    let most = 0;
    answers.set('kvisl_pille_flate', () => {
      most = Math.max(most, ++inFlight);
      return new Promise<null>((resolve) => {
        release = () => {
          inFlight--;
          resolve(null);
        };
      });
    });
    await mount();
    await advance(100);
    expect(called('kvisl_pille_flate')).toHaveLength(1);
    // Each show asks for a fresh report (a streaming pill reports an empty area); both wait behind
    // the one on its way, and only the newest goes.
    for (let i = 0; i < 2; i++) {
      await emit('show-overlay', 'streaming');
      await advance(100);
    }
    expect(called('kvisl_pille_flate')).toHaveLength(1);
    await act(async () => release());
    await advance(0);
    expect(called('kvisl_pille_flate')).toHaveLength(2);
    await act(async () => release());
    await advance(200);
    expect(called('kvisl_pille_flate')).toHaveLength(2);
    expect(most).toBe(1);
  });

  it('starts a fresh card for each streaming show and counts its time only while the microphone delivers', async () => {
    const { container } = await mount();
    await emit('show-overlay', 'streaming');
    await advance(3000);
    await emit('recording-ready');
    await emit('stream-text-event', { committed: 'Første kort', tentative: 'nesten' });
    await advance(2000);
    const text = () => container.querySelector('[data-testid=stream-text]')?.textContent ?? null;
    expect(text()).toBe('Første kort nesten');
    expect(container.querySelector('.card-time')?.textContent).toBe('0:02');

    await emit('show-overlay', 'streaming');
    expect(text()).toBeNull();
    expect(container.querySelector('.card-time')).toBeNull();
    await emit('model-state-changed', { event_type: 'loading_started' });
    await advance(2000);
    expect(text()).toBe('Laster modellen …');
    await emit('stream-phase-event', { phase: 'working', kind: 'polishing' });
    expect(container.querySelector('.card-working')?.textContent).toBe('Behandler …');
    expect(called('kvisl_pille_flate').at(-1)?.args).toEqual({ x: 0, y: 0, w: 0, h: 0 });
  });

  it('guards the meeting stop for 150 ms after the controls open and shows a failed stop for 2.5 s', async () => {
    answers.set('kvisl_mote_status', () => ({ sekunder: 65, mikrofon: 0.2, system: 0, dempet: false }));
    answers.set('kvisl_mote_stop', () => {
      throw 'stop failed';
    });
    answers.set('kvisl_mote_vis', () => null);
    answers.set('kvisl_mote_demp', (args) => args.dempet);
    const { container } = await mount();
    await emit('show-overlay', 'meeting');
    await advance(250);
    expect(visual(container)).toBe('meeting');
    expect(container.querySelector('.pill-timer')?.textContent).toBe('1:05');

    const pill = container.querySelector('.pill')!;
    fireEvent.mouseEnter(pill);
    const stop = () => container.querySelector('[data-control=stop]')!;
    fireEvent.click(stop());
    await advance(0);
    expect(called('kvisl_mote_stop')).toHaveLength(0);

    await advance(150);
    fireEvent.click(stop());
    await advance(0);
    expect(called('kvisl_mote_stop')).toHaveLength(1);
    expect(visual(container)).toBe('stopfail');
    expect(container.querySelector('.pill-notice')?.textContent).toBe('Fikk ikke stoppet');
    expect(called('kvisl_mote_vis')).toHaveLength(1);
    await advance(2499);
    expect(visual(container)).toBe('stopfail');
    await advance(1);
    expect(visual(container)).toBe('meeting');

    // mute: pending at once, confirmed by the answer
    fireEvent.mouseEnter(container.querySelector('.pill')!);
    await advance(200);
    fireEvent.click(container.querySelector('[data-control=mute]')!);
    await advance(0);
    expect(called('kvisl_mote_demp').at(-1)?.args).toEqual({ dempet: true });
    expect(container.querySelector('[data-control=mute]')?.getAttribute('aria-pressed')).toBe('true');
  });

  it('ignores a missing meeting command and keeps the meeting dot off without a meeting', async () => {
    const { container } = await mount();
    await emit('show-overlay', 'recording');
    await advance(500);
    expect(container.querySelector('.pill-dot')).toBeNull();
    await emit('kvisl-pille-mote', true);
    await advance(500);
    expect(container.querySelector('.pill-dot')).not.toBeNull();
    expect(called('kvisl_mote_status').length).toBeGreaterThan(1);
    await emit('kvisl-pille-mote', false);
    const polls = called('kvisl_mote_status').length;
    await advance(1000);
    expect(called('kvisl_mote_status')).toHaveLength(polls);
    expect(container.querySelector('.pill-dot')).toBeNull();
  });
});
