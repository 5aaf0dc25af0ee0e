// @vitest-environment node

import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  clearAllHistory,
  connectorPage,
  feedbackErrorKey,
  feedbackSendable,
  lastSyncText,
  mcpErrorKey,
  mcpErrorReason,
  normaliseRetention,
  resolveSection,
  retentionQuestion,
  sectionNameInHash,
  trustedAddress,
  VolumeCommit,
} from '../logic';
import type { SnapshotEntry } from '../../stores/historySnapshot';
import type { PaginatedHistory } from '../../theme/bindings/types.gen';

const now = 1_800_000_000;
const entry = (ageSeconds: number, extra: Partial<SnapshotEntry> = {}): SnapshotEntry => ({
  id: ageSeconds,
  timestamp: now - ageSeconds,
  text: 'x',
  corrected: null,
  saved: false,
  flagged: false,
  ...extra,
});

describe('section names', () => {
  it.each([
    ['#/innstillinger/om', 'generelt'],
    ['#/innstillinger/appen', 'generelt'],
    ['#/innstillinger/lyd', 'snakk'],
    ['#/innstillinger/pillen', 'snakk'],
    ['#/innstillinger/kalender', 'koblinger'],
    ['#/innstillinger/ki-apper', 'koblinger'],
    ['#/innstillinger/personvern', 'personvern'],
    ['#/innstillinger/tull', null],
    ['#/innstillinger', null],
  ])('%s gives %s', (hash, section) => {
    expect(resolveSection(sectionNameInHash(hash))).toBe(section);
  });
});

describe('retention', () => {
  it.each([
    ['hours_24', 'hours24'],
    ['days_30', 'days30'],
    ['days7', 'days7'],
    ['dont_keep', 'dont_keep'],
    ['forever', 'days7'],
    [null, 'days7'],
  ])('%s reads %s', (stored, value) => expect(normaliseRetention(stored)).toBe(value));

  const oldSaved = entry(10 * 86_400, { saved: true });
  const oldCorrected = entry(10 * 86_400, { corrected: 'fixed' });
  const oldPlain = entry(10 * 86_400);
  const fresh = entry(3600);
  it.each([
    ['days30', 'days7', [oldSaved, oldCorrected, fresh], null],
    ['days30', 'days7', [oldSaved, oldPlain], 'kvisl_settings.innstillinger.keepAsk7'],
    ['days30', 'hours24', [entry(2 * 86_400)], 'kvisl_settings.innstillinger.keepAsk24'],
    ['days30', 'dont_keep', [fresh], 'kvisl_settings.innstillinger.keepAskNone'],
    ['days7', 'days30', [oldPlain], null],
    ['dont_keep', 'hours24', [oldPlain], null],
    ['days_30', 'days7', [fresh], null],
  ] as const)('%s to %s asks %s', (from, to, history, question) => {
    expect(retentionQuestion(from, to, history, now)).toBe(question);
  });
});

describe('the volume commit', () => {
  afterEach(() => vi.useRealTimers());

  it('stores a changed value on release and plays the start sound each time', () => {
    const save = vi.fn();
    const play = vi.fn();
    const v = new VolumeCommit(0.4, save, play);
    v.input(0.55);
    v.input(0.6);
    expect(save).not.toHaveBeenCalled();
    v.commit();
    expect(save).toHaveBeenCalledExactlyOnceWith(0.6);
    v.commit();
    expect(save).toHaveBeenCalledTimes(1);
    expect(play).toHaveBeenCalledTimes(2);
  });

  it('waits 250 ms after the last key, and a further key restarts the wait', () => {
    vi.useFakeTimers();
    const save = vi.fn();
    const v = new VolumeCommit(0.4, save, () => {});
    v.input(0.45);
    v.keyUp();
    vi.advanceTimersByTime(200);
    v.input(0.5);
    v.keyUp();
    vi.advanceTimersByTime(200);
    expect(save).not.toHaveBeenCalled();
    vi.advanceTimersByTime(50);
    expect(save).toHaveBeenCalledExactlyOnceWith(0.5);
  });
});

describe('the assistants', () => {
  it.each([
    ['ingen_claude', 'kvisl_mcp.feil.ingen_claude'],
    ['innlogging', 'kvisl_mcp.feil.innlogging'],
    ['flytt_appen', 'kvisl_mcp.feil.flytt_appen'],
    ['noe_annet', 'kvisl_mcp.feil.ukjent'],
    [42, 'kvisl_mcp.feil.ukjent'],
  ])('error %s shows %s', (code, key) => expect(mcpErrorKey(code)).toBe(key));

  it.each([
    ['skrivefeil: /x/claude.json is a link to /y, which does not exist', 'kvisl_mcp.feil.skrivefeil', '/x/claude.json is a link to /y, which does not exist'],
    ['skrivefeil', 'kvisl_mcp.feil.skrivefeil', null],
    ['noe: annet', 'kvisl_mcp.feil.ukjent', null],
  ])('error %s shows %s with its reason', (code, key, reason) => {
    expect(mcpErrorKey(code)).toBe(key);
    expect(mcpErrorReason(code)).toBe(reason);
  });

  it('names the time today and the day and month before', () => {
    const today = new Date(2026, 2, 5, 16, 0);
    expect(lastSyncText(new Date(2026, 2, 5, 9, 7).getTime(), 3, today, 'nb')).toEqual({
      key: 'kvisl_mcp.synket',
      values: { tid: '09:07', count: 3 },
    });
    expect(lastSyncText(new Date(2026, 2, 4, 23, 59).getTime(), 1, today, 'nb')).toEqual({
      key: 'kvisl_mcp.synketDag',
      values: { dato: '4. mars', tid: '23:59', count: 1 },
    });
  });

  it.each([
    ['https://kvisla.no/mcp/abc', true],
    ['https://mcp.kvisla.no/x', true],
    ['https://kvisla.no.evil.example/x', false],
    ['https://evilkvisla.no/x', false],
    ['not a url', false],
  ])('address %s is shown: %s', (url, shown) => expect(trustedAddress(url, 'kvisla.no')).toBe(shown));

  it('encodes the address into the connector page', () => {
    expect(connectorPage('https://claude.example/settings', 'https://kvisla.no/m?a=1&b=2')).toBe(
      'https://claude.example/settings?modal=add-custom-connector&connectorName=Kvisla&connectorUrl=https%3A%2F%2Fkvisla.no%2Fm%3Fa%3D1%26b%3D2',
    );
  });
});

describe('feedback', () => {
  it.each([
    ['', false],
    ['   \n\t ', false],
    [' hei ', true],
  ])('message %j can be sent: %s', (message, ok) => expect(feedbackSendable(message)).toBe(ok));

  it.each([
    ['nett', 'kvisl_tilbakemelding.feil.nett'],
    ['grense', 'kvisl_tilbakemelding.feil.grense'],
    ['avvist', 'kvisl_tilbakemelding.feil.avvist'],
    ['500', 'kvisl_tilbakemelding.feil.server'],
  ])('error %s shows %s', (code, key) => expect(feedbackErrorKey(code)).toBe(key));
});

describe('deleting all texts', () => {
  function fakeHistory(ids: number[], opts: { clear?: boolean; failDeleteOf?: number } = {}) {
    const rows = [...ids];
    const calls: string[] = [];
    const call = async (command: string, args: Record<string, unknown> = {}) => {
      calls.push(command);
      if (command === 'kvisl_history_clear') {
        if (!opts.clear) throw 'unknown command';
        rows.length = 0;
        return null;
      }
      if (command === 'get_history_entries') return { entries: rows.slice(0, Number(args.limit)).map((id) => ({ id })), has_more: false };
      if (command === 'delete_history_entry') {
        if (args.id === opts.failDeleteOf) throw 'db locked';
        rows.splice(rows.indexOf(Number(args.id)), 1);
        return null;
      }
      throw 'unexpected ' + command;
    };
    const history = {
      clear: () => call('kvisl_history_clear'),
      page: (limit: number) => call('get_history_entries', { cursor: null, limit }) as Promise<PaginatedHistory>,
      remove: (id: number) => call('delete_history_entry', { id }),
    };
    return { rows, calls, call: history };
  }

  it('uses the one-call clear when there is one', async () => {
    const h = fakeHistory([1, 2, 3], { clear: true });
    expect(await clearAllHistory(h.call)).toBe(true);
    expect(h.calls).toEqual(['kvisl_history_clear', 'get_history_entries']);
  });

  it('else deletes entry by entry in pages of 100', async () => {
    const h = fakeHistory(Array.from({ length: 250 }, (_, i) => i + 1));
    expect(await clearAllHistory(h.call)).toBe(true);
    expect(h.rows).toEqual([]);
    expect(h.calls.filter((c) => c === 'delete_history_entry')).toHaveLength(250);
  });

  it('stops at the first failure and reports it', async () => {
    const h = fakeHistory([1, 2, 3], { failDeleteOf: 2 });
    expect(await clearAllHistory(h.call)).toBe(false);
    expect(h.rows).toEqual([2, 3]);
  });
});
