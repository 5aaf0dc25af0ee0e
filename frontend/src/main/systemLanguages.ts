// The record the back end injects before any page script runs: the system's preferred languages
// and the Chinese script setting.
export interface SystemLanguages {
  languages: string[];
  chinese_script: string | null;
}

declare global {
  interface Window {
    __VIMSE_SYSTEM_LANGUAGES__?: unknown;
  }
}

export function systemLanguages(): SystemLanguages {
  const raw = globalThis.window?.__VIMSE_SYSTEM_LANGUAGES__ as Partial<SystemLanguages> | undefined;
  const languages = Array.isArray(raw?.languages) ? raw!.languages.filter((l): l is string => typeof l === 'string') : [];
  const script = typeof raw?.chinese_script === 'string' ? raw!.chinese_script : null;
  return { languages, chinese_script: script };
}

// The spoken languages to start from: the system's, else the browser's, else English.
export function defaultSpokenLanguages(record: SystemLanguages = systemLanguages()): string[] {
  if (record.languages.length > 0) return record.languages;
  const browser = globalThis.navigator?.language;
  return browser ? [browser] : ['en'];
}

export type ChineseScriptChoice = 'zh-Hans' | 'zh-Hant' | 'zh-HK';

// The onboarding's script choice: from the setting when it names a script, else from the
// browser's language tag.
export function defaultChineseScript(
  record: SystemLanguages = systemLanguages(),
  browserLanguage: string = globalThis.navigator?.language ?? '',
): ChineseScriptChoice {
  switch (record.chinese_script) {
    case 'simplified':
      return 'zh-Hans';
    case 'traditional_tw':
      return 'zh-Hant';
    case 'traditional_hk':
      return 'zh-HK';
  }
  const tag = browserLanguage.toLowerCase();
  if (/\b(hk|mo)\b/.test(tag.replace(/[-_]/g, ' '))) return 'zh-HK';
  if (/\b(tw|hant)\b/.test(tag.replace(/[-_]/g, ' '))) return 'zh-Hant';
  return 'zh-Hans';
}
