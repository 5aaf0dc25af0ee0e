// @vitest-environment node

import { beforeEach, describe, expect, it, vi } from 'vitest';
import { backend, settle } from '../../testing/fakeBackend';

vi.mock('../../theme/ipc', async () => {
  const { ipcMock } = await import('../../testing/fakeBackend');
  return ipcMock;
});
const toasts: { kind: string; text: string; action?: { onClick: () => void } }[] = [];
vi.mock('sonner', () => {
  const push = (kind: string) => (text: string, o?: { action?: { onClick: () => void } }) => toasts.push({ kind, text, action: o?.action });
  return { toast: Object.assign(push('plain'), { error: push('error'), success: push('success'), info: push('info') }) };
});

import { saveMeeting } from '../save';
import { meetingMailLink } from '../actions';

beforeEach(() => {
  backend.reset();
  toasts.length = 0;
});

describe('saving a meeting field', () => {
  it('sends only the changed field, the rest null', async () => {
    backend.answer('kvisl_mote_update', { ok: { id: 'm1', tittel: 'Ny' } });
    const saved = vi.fn();
    expect(await saveMeeting('m1', { tittel: 'Ny' }, saved)).toEqual({ id: 'm1', tittel: 'Ny' });
    expect(backend.callsOf('kvisl_mote_update')).toEqual([{ id: 'm1', endring: { tittel: 'Ny', deltakere: null, notater: null, mappe: null } }]);
    expect(saved).toHaveBeenCalledOnce();
  });

  it('"krever_synk" asks to turn sync on, keeps the transcript choice, and saves again', async () => {
    let refused = true;
    backend.answer('kvisl_mote_update', () => (refused ? Promise.reject('krever_synk') : { id: 'm1', mappe: 'team:a' }));
    backend.answer('kvisl_mcp_status', { ok: { synk: false, synk_transkript: true } });
    backend.answer('kvisl_mcp_set_synk', () => {
      refused = false;
      return {};
    });
    const saved = vi.fn();
    expect(await saveMeeting('m1', { mappe: 'team:a' }, saved)).toBeNull();
    expect(toasts.map((t) => t.text)).toEqual(['Teammapper krever at referatene synkes. Slå på synk?']);
    toasts[0].action!.onClick();
    await settle();
    await settle();
    expect(backend.callsOf('kvisl_mcp_set_synk')).toEqual([{ synk: true, transkript: true }]);
    expect(backend.callsOf('kvisl_mote_update')).toHaveLength(2);
    expect(saved).toHaveBeenCalledWith({ id: 'm1', mappe: 'team:a' });
  });

  it.each([
    ['ingen_tilgang', 'Du har ikke tilgang til dette referatet lenger.'],
    ['lagre_feil', 'Fikk ikke lagret endringen.'],
  ])('%s shows its text', async (code, text) => {
    backend.answer('kvisl_mote_update', { err: code });
    expect(await saveMeeting('m1', { notater: 'x' })).toBeNull();
    expect(toasts.map((t) => t.text)).toEqual([text]);
  });
});

describe('the mail link', () => {
  it('percent-encodes the title and the minutes, so nothing in them ends a field or adds one', () => {
    const link = meetingMailLink('Pris & vilkår #2?', 'Linje 1\nbody=x&to=a@b.no');
    expect(link).toBe('mailto:?subject=Pris%20%26%20vilk%C3%A5r%20%232%3F&body=Linje%201%0D%0Abody%3Dx%26to%3Da%40b.no');
    const url = new URL(link);
    expect([...url.searchParams.keys()]).toEqual(['subject', 'body']);
    expect(url.searchParams.get('body')).toBe('Linje 1\r\nbody=x&to=a@b.no');
  });
});
