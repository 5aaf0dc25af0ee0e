import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../../testing/fakeBackend';
import { CalendarService, isNow, normaliseCalendarError } from '../calendar';

vi.mock('../../theme/ipc', async () => (await import('../../testing/fakeBackend')).ipcMock);

const connected = { tilkoblet: true, tilgjengelig: ['google', 'microsoft'] };

beforeEach(() => {
  backend.reset();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe('calendar service', () => {
  it('loads the upcoming events when connected and refreshes them every minute and on the event', async () => {
    backend.on('kvisl_kalender_status', connected).on('kvisl_kalender_kommende', [{ id: 'a' }]);
    const calendar = new CalendarService(2);
    calendar.start();
    await vi.waitFor(() => expect(calendar.snapshot.kommende).toHaveLength(1), { timeout: 10_000 });
    expect(calendar.snapshot.available).toBe(true);
    expect(backend.callsOf('kvisl_kalender_kommende')).toEqual([{ antall: 2 }]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(backend.callsOf('kvisl_kalender_kommende')).toHaveLength(2);
    backend.emit('kvisl-kalender', { tilkoblet: false, tilgjengelig: [] });
    await vi.waitFor(() => expect(calendar.snapshot.kommende).toEqual([]), { timeout: 10_000 });
    expect(calendar.snapshot.available).toBe(false);
    calendar.stop();
  });

  it('asks the back end to refresh on window focus', async () => {
    backend.on('kvisl_kalender_status', connected).on('kvisl_kalender_kommende', []).on('kvisl_kalender_oppdater', null);
    const calendar = new CalendarService();
    calendar.start();
    window.dispatchEvent(new Event('focus'));
    expect(backend.callsOf('kvisl_kalender_oppdater')).toHaveLength(1);
    calendar.stop();
    window.dispatchEvent(new Event('focus'));
    expect(backend.callsOf('kvisl_kalender_oppdater')).toHaveLength(1);
  });

  it('treats a missing calendar as no status', async () => {
    const calendar = new CalendarService();
    calendar.start();
    await vi.waitFor(() => expect(backend.callsOf('kvisl_kalender_status')).toHaveLength(1), { timeout: 10_000 });
    expect(calendar.snapshot).toMatchObject({ status: null, available: false, kommende: [] });
    expect(await calendar.kobleTil('google')).toBe(false);
    expect(calendar.snapshot.error).toBe('not_in_this_build');
    calendar.stop();
  });

  it.each([
    ['missing_scope', 'missing_scope'],
    ['wrong_code', 'internal'],
    ['Command kvisl_kalender_koble_til not found', 'not_in_this_build'],
  ])('normalises %j to %s', (failure, code) => expect(normaliseCalendarError(failure)).toBe(code));

  it('counts an event as now from five minutes before its start until its end', () => {
    const start = Date.UTC(2026, 11, 17, 10, 0);
    const event = { start, slutt: start + 30 * 60_000 };
    expect(isNow(event, start - 5 * 60_000 - 1)).toBe(false);
    expect(isNow(event, start - 5 * 60_000)).toBe(true);
    expect(isNow(event, start + 29 * 60_000)).toBe(true);
    expect(isNow(event, start + 30 * 60_000)).toBe(false);
  });
});
