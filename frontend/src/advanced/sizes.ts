// Model sizes from MB: GB from 1,024 MB up (one decimal below 10 GB), else MB (one decimal
// below 100 MB), in the interface language's number format.
export function sizeText(mb: unknown, language: string, t: (key: string) => string): string {
  if (typeof mb !== 'number' || !Number.isFinite(mb) || mb <= 0) return t('kvisl_common.unknownSize');
  const locale = language.startsWith('nb') || language.startsWith('no') ? 'nb-NO' : language;
  const format = (n: number, digits: number) => {
    try {
      return new Intl.NumberFormat(locale, { maximumFractionDigits: digits, minimumFractionDigits: digits }).format(n);
    } catch {
      return n.toFixed(digits);
    }
  };
  if (mb >= 1024) {
    const gb = mb / 1024;
    return `${format(gb, gb < 10 ? 1 : 0)} GB`;
  }
  return `${format(mb, mb < 100 ? 1 : 0)} MB`;
}
