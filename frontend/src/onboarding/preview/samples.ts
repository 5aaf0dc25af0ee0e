// The sentences the demo laptop types: one per script, in the user's spoken languages.
import { normaliseCode } from '../../catalog/catalog';
import type { ChineseScriptChoice } from '../../main/systemLanguages';

export type Script = 'hold' | 'tap';

export const SAMPLES: Record<string, string> = {
  es: 'Oye, ¿podemos mover la revisión de diseño de mañana a las tres? Quiero un poco más de tiempo para terminar las maquetas.',
  fr: "Est-ce qu'on peut décaler la revue de design de demain à quinze heures ? J'aimerais un peu plus de temps pour finir les maquettes.",
  de: 'Können wir die Design-Besprechung morgen auf drei Uhr verschieben? Ich brauche noch etwas Zeit für die Entwürfe.',
  ja: '明日のデザインレビューを三時に変更できますか？モックアップを仕上げる時間が少し欲しいです。',
  ko: '내일 디자인 리뷰를 세 시로 옮길 수 있을까요? 시안을 마무리할 시간이 조금 더 필요해요.',
  'zh-Hans': '我们明天的设计评审能改到三点吗？我想多一点时间把原型做完。',
  'zh-Hant': '我們明天的設計評審能改到三點嗎？我想多一點時間把原型做完。',
  'zh-HK': '我哋聽日嘅設計評審可唔可以改到三點？我想多啲時間做完個原型。',
  pt: 'Podemos mudar a revisão de design de amanhã para as três? Quero um pouco mais de tempo para terminar os protótipos.',
  ru: 'Можем перенести завтрашний дизайн-ревью на три часа? Хочу ещё немного времени, чтобы доделать макеты.',
  it: "Possiamo spostare la revisione del design di domani alle tre? Vorrei un po' più di tempo per finire i prototipi.",
};

export const ENGLISH: Record<Script, string> = {
  hold: 'Yes! Running ten minutes late, save me a seat.',
  tap: "Picnic in the park on Saturday, then dinner at Rosa's. Bring the blue blanket and the good speaker.",
};

export const isChinese = (code: string) => {
  const c = normaliseCode(code);
  return c === 'zh' || c === 'yue';
};

// Each sentence keeps the white space that follows it.
export function splitSentences(text: string): string[] {
  return text.match(/[^?？。！!.]*(?:[?？。！!.]+\s*|$)/g)?.filter((s) => s !== '') ?? [text];
}

export interface Sample {
  text: string;
  // The language tag of the text, for the page's lang attribute.
  lang: string;
}

const SCRIPT_LANG: Record<ChineseScriptChoice, string> = { 'zh-Hans': 'zh-CN', 'zh-Hant': 'zh-TW', 'zh-HK': 'zh-HK' };

export function sampleFor(script: Script, languages: string[], chinese: ChineseScriptChoice): Sample {
  const position = script === 'hold' ? 0 : 1;
  const spoken = languages.length > 0 ? languages[position % languages.length] : 'en';
  const key = isChinese(spoken) ? chinese : normaliseCode(spoken);
  const whole = SAMPLES[key];
  if (!whole) return { text: ENGLISH[script], lang: 'en' };
  const sentences = splitSentences(whole);
  return { text: sentences[position % sentences.length].trim(), lang: isChinese(spoken) ? SCRIPT_LANG[chinese] : key };
}
