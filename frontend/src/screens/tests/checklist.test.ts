// @vitest-environment node

import { describe, expect, it } from 'vitest';
import { checklist, readKomIGang, styleChoicesMade, type ChecklistData } from '../checklist';

const none: ChecklistData = { hasDictation: false, hasMeeting: false, calendarConnected: false, calendarAvailable: true, hasWord: false, styleChosen: false };
const all: ChecklistData = { hasDictation: true, hasMeeting: true, calendarConnected: true, calendarAvailable: true, hasWord: true, styleChosen: true };

describe('getting-started checklist', () => {
  it('stays hidden while loading, before the first dictation and once dismissed', () => {
    expect(checklist(null, { ferdig: {} }).view.kind).toBe('hidden');
    expect(checklist({ ...none, hasMeeting: true }, { ferdig: {} }).view.kind).toBe('hidden');
    expect(checklist({ ...none, hasDictation: true }, { ferdig: {}, borte: true }).view.kind).toBe('hidden');
  });

  it('shows the open steps after the first dictation, marks the first open one and remembers it was seen', () => {
    const { view, record } = checklist({ ...none, hasDictation: true, hasWord: true }, { ferdig: {} });
    expect(view).toEqual({
      kind: 'list',
      done: 2,
      total: 5,
      steps: [
        { id: 'dikter', done: true, next: false },
        { id: 'mote', done: false, next: true },
        { id: 'kalender', done: false, next: false },
        { id: 'ordliste', done: true, next: false },
        { id: 'stil', done: false, next: false },
      ],
    });
    expect(record).toEqual({ ferdig: { dikter: true, ordliste: true }, sett: true });
  });

  it('keeps a step done once seen done, even when its data goes away', () => {
    const { view } = checklist({ ...none, hasDictation: true }, { ferdig: { mote: true }, sett: true });
    expect(view.kind === 'list' && view.steps.find((s) => s.id === 'mote')?.done).toBe(true);
  });

  it.each([
    ['no provider and never connected', { calendarAvailable: false }, {}, false],
    ['a provider is offered', {}, {}, true],
    ['no provider but once done', { calendarAvailable: false }, { kalender: true as const }, true],
  ])('lists the calendar step when %s', (_, patch, ferdig, listed) => {
    const { view } = checklist({ ...none, hasDictation: true, ...patch }, { ferdig });
    expect(view.kind === 'list' && view.steps.some((s) => s.id === 'kalender')).toBe(listed);
  });

  it('thanks only a user who saw the list before', () => {
    expect(checklist(all, { ferdig: {} }).view.kind).toBe('hidden');
    expect(checklist(all, { ferdig: {} }).record.sett).toBeUndefined();
    expect(checklist(all, { ferdig: {}, sett: true }).view.kind).toBe('thanks');
  });

  it('reads a damaged stored record as empty', () => {
    const storage = { getItem: () => '{not json' } as unknown as Storage;
    expect(readKomIGang(storage)).toEqual({ ferdig: {} });
  });
});

describe('the style step', () => {
  it.each([
    ['answered', false, true, false],
    ['answered', true, false, true],
    ['missing', false, true, true],
    ['missing', false, false, false],
    ['failed', false, true, false],
    ['failed', true, false, true],
  ] as const)('with the command %s, the flag %s and kept choices %s it is done: %s', (command, flag, kept, done) => {
    expect(styleChoicesMade(command, flag, kept)).toBe(done);
  });
});
