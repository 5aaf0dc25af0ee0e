import { beforeEach, describe, expect, it } from 'vitest';
import { answerBlocks, chatHistory, cutQuestion } from '../chat';
import { setChatBackEnd, useChatStore } from '../chatStore';
import { readTicked, tickedKey, writeTicked } from '../ticked';
import type { ChatSvar } from '../../theme/bindings/types.gen';
import type { ChatMelding } from '../types';

describe('the chat', () => {
  beforeEach(() => useChatStore.getState().clear());

  it('seven exchanges send the last six messages, and a long question is cut', async () => {
    const sent: { sporsmal: string; historikk: unknown }[] = [];
    setChatBackEnd(async (sporsmal, historikk) => {
      sent.push({ sporsmal, historikk });
      return { svar: `svar ${sent.length}`, kilder: [] };
    });
    for (let i = 1; i <= 7; i++) await useChatStore.getState().send(`spørsmål ${i}`);
    await useChatStore.getState().send('x'.repeat(1200));
    const last = sent[sent.length - 1];
    expect(last.sporsmal).toHaveLength(1000);
    expect(last.historikk).toEqual([
      { rolle: 'bruker', tekst: 'spørsmål 5' }, { rolle: 'assistent', tekst: 'svar 5' },
      { rolle: 'bruker', tekst: 'spørsmål 6' }, { rolle: 'assistent', tekst: 'svar 6' },
      { rolle: 'bruker', tekst: 'spørsmål 7' }, { rolle: 'assistent', tekst: 'svar 7' },
    ]);
    // Ids run on across a clear (an earlier test's messages took theirs), one apart in sending order.
    const ids = useChatStore.getState().messages.map((m) => m.id);
    expect(ids).toEqual([...Array(16)].map((_, i) => ids[0] + i));
  });

  it('leaves out errors and a trailing unanswered question', () => {
    const m = (id: number, rolle: ChatMelding['rolle'], tekst: string): ChatMelding => ({ id, rolle, tekst });
    expect(chatHistory([m(1, 'bruker', 'a'), m(2, 'assistent', 'b'), m(3, 'bruker', 'c'), m(4, 'feil', ''), m(5, 'bruker', 'd')]))
      .toEqual([{ rolle: 'bruker', tekst: 'a' }, { rolle: 'assistent', tekst: 'b' }]);
    expect(cutQuestion('  hei  ')).toBe('hei');
  });

  it('maps failures, retries one, and drops an answer that comes after a clear', async () => {
    let fail: unknown = 'ingen_treff';
    let release: (v: ChatSvar) => void = () => {};
    setChatBackEnd((q) => {
      if (fail === 'wait') return new Promise((r) => (release = r));
      if (fail) return Promise.reject(fail);
      return Promise.resolve({ svar: `svar på ${q}`, kilder: [] });
    });
    const store = useChatStore.getState;
    await store().send('hvem?');
    expect(store().messages[1]).toMatchObject({ rolle: 'assistent', tekst: '', feil: 'ingen_treff' });
    fail = 'nett';
    await store().send('igjen?');
    const error = store().messages[3];
    expect(error).toMatchObject({ rolle: 'feil', feil: 'nett', sporsmal: 'igjen?' });
    fail = null;
    await store().retry(error.id);
    expect(store().messages.map((m) => m.tekst)).toEqual(['hvem?', '', 'igjen?', 'svar på igjen?']);

    fail = 'wait';
    const pending = store().send('sent svar');
    expect(store().venter).toBe(true);
    await store().send('ignored while waiting');
    store().clear();
    release({ svar: 'for sent', kilder: [] });
    await pending;
    expect(store().messages).toEqual([]);
    expect(store().venter).toBe(false);
  });

  it('answer lines become bullets and paragraphs', () => {
    expect(answerBlocks('Dette ble sagt:\n- én\n• to\n* tre\n\n-ikke punkt\nSlutt')).toEqual([
      { kind: 'p', text: 'Dette ble sagt:' },
      { kind: 'ul', items: ['én', 'to', 'tre'] },
      { kind: 'p', text: '-ikke punkt' },
      { kind: 'p', text: 'Slutt' },
    ]);
  });
});

describe('ticked tasks', () => {
  it('reads an index entry as ticked and rewrites it', () => {
    const steps = [{ kilde_segment: 'S1', tekst: 'Sende tilbud' }, { kilde_segment: 'S2', tekst: 'Ringe' }];
    localStorage.setItem(tickedKey('m1'), JSON.stringify([1, 'S1|Sende tilbud', 7]));
    expect([...readTicked('m1', steps)].sort()).toEqual(['S1|Sende tilbud', 'S2|Ringe']);
    expect(JSON.parse(localStorage.getItem(tickedKey('m1'))!).sort()).toEqual(['S1|Sende tilbud', 'S2|Ringe']);
    writeTicked('m1', new Set());
    expect(localStorage.getItem(tickedKey('m1'))).toBeNull();
    localStorage.setItem(tickedKey('m2'), '{broken');
    expect(readTicked('m2', steps).size).toBe(0);
  });
});
