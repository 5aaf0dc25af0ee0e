// The conversation outlives the panel and the page; an account change clears it, and an answer that
// arrives after a clear belongs to a conversation that is gone.
import { create } from 'zustand';
import { listen } from '../theme/ipc';
import { chatHistory, cutQuestion } from './chat';
import type { ChatSvar, ChatTur } from '../theme/bindings/types.gen';
import type { ChatMelding } from './types';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export interface ChatState {
  messages: ChatMelding[];
  venter: boolean;
  generation: number;
  nextId: number;
  send: (raw: string) => Promise<void>;
  retry: (errorId: number) => Promise<void>;
  clear: () => void;
}

type Ask = (sporsmal: string, historikk: ChatTur[]) => Promise<ChatSvar>;

let ask: Ask = (sporsmal, historikk) => unwrap(commands.kvislMoteChat(sporsmal, historikk));

// Tests put their own back end in.
export function setChatBackEnd(fn: Ask): void {
  ask = fn;
}

function codeOf(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  return 'feil';
}

export const useChatStore = create<ChatState>()((set, get) => ({
  messages: [],
  venter: false,
  generation: 0,
  nextId: 1,

  send: async (raw) => {
    const sporsmal = cutQuestion(raw);
    if (!sporsmal || get().venter) return;
    const { messages, nextId, generation } = get();
    const historikk = chatHistory(messages);
    set({ messages: [...messages, { id: nextId, rolle: 'bruker', tekst: sporsmal }], nextId: nextId + 1, venter: true });
    let reply: ChatMelding;
    try {
      const answer = await ask(sporsmal, historikk);
      reply = { id: 0, rolle: 'assistent', tekst: String(answer?.svar ?? ''), kilder: Array.isArray(answer?.kilder) ? answer.kilder : [] };
    } catch (failure) {
      const code = codeOf(failure);
      reply = code === 'ingen_treff'
        ? { id: 0, rolle: 'assistent', tekst: '', kilder: [], feil: 'ingen_treff' }
        : { id: 0, rolle: 'feil', tekst: '', feil: code, sporsmal };
    }
    if (get().generation !== generation) return;
    const id = get().nextId;
    set({ messages: [...get().messages, { ...reply, id }], nextId: id + 1, venter: false });
  },

  // Takes the error and its question away and asks again.
  retry: async (errorId) => {
    const { messages, venter } = get();
    if (venter) return;
    const at = messages.findIndex((m) => m.id === errorId);
    if (at < 0 || messages[at].rolle !== 'feil') return;
    const question = messages[at].sporsmal ?? '';
    const before = messages.slice(0, at);
    const lastQuestion = before.length && before[before.length - 1].rolle === 'bruker' ? before.length - 1 : before.length;
    set({ messages: [...before.slice(0, lastQuestion), ...messages.slice(at + 1)] });
    await get().send(question);
  },

  clear: () => set((s) => ({ messages: [], venter: false, generation: s.generation + 1 })),
}));

let watching = false;

// Every account change starts the conversation over; the watch is set up once per page load.
export function watchAccountForChat(): void {
  if (watching) return;
  watching = true;
  try {
    listen('kvisl-konto-endret', () => useChatStore.getState().clear());
  } catch {
    watching = false;
  }
}
