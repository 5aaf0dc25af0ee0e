// A text's word count: runs that start with a letter or digit and go on with letters, digits and
// the characters ' ’ . , : / @ - (so "kl. 09:30" and "e-post" are one word each).
const wordPattern = /[\p{L}\p{N}][\p{L}\p{N}'’.,:/@-]*/gu;

export function countWords(text: string | null | undefined): number {
  if (!text) return 0;
  return text.match(wordPattern)?.length ?? 0;
}
