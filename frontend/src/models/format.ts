// Numbers of the picker and the table in the interface language: percentages, sizes, time left and
// download speed.
type Translate = (key: string, values?: Record<string, unknown>) => string;

export const BYTES_PER_MB = 1_048_576;

export function numberLocale(language: string): string {
  const lang = (language || 'nb').toLowerCase();
  return lang.startsWith('nb') || lang.startsWith('no') ? 'nb-NO' : language;
}

function fixed(value: number, digits: number, language: string): string {
  const options = { minimumFractionDigits: digits, maximumFractionDigits: digits };
  try {
    return new Intl.NumberFormat(numberLocale(language), options).format(value);
  } catch {
    return new Intl.NumberFormat('en', options).format(value);
  }
}

// A download never shows 100 % before it is done.
export function downloadPercent(progress: number): number {
  return Math.max(0, Math.min(99, Math.floor(progress * 100)));
}

export function sizeText(mb: number, language: string, t: Translate): string {
  if (!(typeof mb === 'number' && Number.isFinite(mb) && mb > 0)) return t('kvisl_common.unknownSize');
  if (mb >= 1024) {
    const gb = mb / 1024;
    return fixed(gb, gb < 10 ? 1 : 0, language) + ' GB';
  }
  return fixed(mb, mb < 100 ? 1 : 0, language) + ' MB';
}

// The two amounts of a download: what is done and the whole.
export function downloadSizes(downloaded: number, total: number | null, modelSizeMb: number, language: string, t: Translate): { done: string; total: string } {
  return {
    done: sizeText(Math.max(downloaded, 1) / BYTES_PER_MB, language, t),
    total: sizeText(total && total > 0 ? total / BYTES_PER_MB : modelSizeMb, language, t),
  };
}

export function timeLeftText(seconds: number | null | undefined, language: string): string | null {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds)) return null;
  const [value, unit] = seconds >= 60 ? [Math.ceil(seconds / 60), 'minute'] : [Math.ceil(seconds), 'second'];
  const options: Intl.NumberFormatOptions = { style: 'unit', unit, unitDisplay: 'short' };
  try {
    return new Intl.NumberFormat(numberLocale(language), options).format(value);
  } catch {
    return new Intl.NumberFormat('en', options).format(value);
  }
}

export function speedText(bytesPerSecond: number, language: string, t: Translate): string {
  return t('modelSelector.downloadSpeed', { speed: fixed(bytesPerSecond / BYTES_PER_MB, 1, language) });
}
