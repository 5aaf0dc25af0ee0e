// The chat over all meetings: what is sent with a question, and how an answer's lines show.
import type { ChatTur } from '../theme/bindings/types.gen';
import type { ChatMelding } from './types';

export const QUESTION_CHARS = 1000;
export const HISTORY_MESSAGES = 6;

export function cutQuestion(raw: string): string {
  const chars = Array.from(raw.trim());
  return chars.length > QUESTION_CHARS ? chars.slice(0, QUESTION_CHARS).join('') : chars.join('');
}

// A turn of the conversation as the back end takes it; only the user's and the assistant's go.
export interface ChatEntry extends ChatTur {
  rolle: 'bruker' | 'assistent';
}

// The earlier user and assistant messages, without trailing questions that got no answer, at most
// the last six.
export function chatHistory(messages: ChatMelding[]): ChatEntry[] {
  const kept = messages.filter((m): m is ChatMelding & { rolle: 'bruker' | 'assistent' } => m.rolle === 'bruker' || m.rolle === 'assistent');
  let end = kept.length;
  while (end > 0 && kept[end - 1].rolle === 'bruker') end -= 1;
  return kept.slice(0, end).slice(-HISTORY_MESSAGES).map((m) => ({ rolle: m.rolle, tekst: m.tekst }));
}

export type AnswerBlock = { kind: 'p'; text: string } | { kind: 'ul'; items: string[] };

// Lines that start with "-", "•" or "*" and a space are bullets; other non-empty lines paragraphs.
export function answerBlocks(text: string): AnswerBlock[] {
  const blocks: AnswerBlock[] = [];
  for (const line of text.split(/\r?\n/)) {
    const trimmed = line.trim();
    if (!trimmed) continue;
    const bullet = /^[-•*]\s+(.*)$/u.exec(trimmed);
    if (bullet) {
      const last = blocks[blocks.length - 1];
      if (last && last.kind === 'ul') last.items.push(bullet[1]);
      else blocks.push({ kind: 'ul', items: [bullet[1]] });
    } else {
      blocks.push({ kind: 'p', text: trimmed });
    }
  }
  return blocks;
}

export const RETRY_CODES = new Set(['nett', 'opptatt', 'feil', 'grense']);
