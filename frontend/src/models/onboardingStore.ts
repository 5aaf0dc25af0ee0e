// The picker's state record, kept in the web view's storage so that it survives restarts.
import { create } from 'zustand';
import { suggestedLanguages } from '../catalog/languages';
import { storageKeys } from '../main/storageKeys';
import { defaultChineseScript, type ChineseScriptChoice } from '../main/systemLanguages';

export const STEP_ORDER = ['welcome', 'permissions', 'model', 'demo', 'try', 'done'] as const;
export type Step = (typeof STEP_ORDER)[number];
const SCRIPTS: ChineseScriptChoice[] = ['zh-Hans', 'zh-Hant', 'zh-HK'];

export interface OnboardingRecord {
  step: Step;
  languages: string[];
  script: ChineseScriptChoice;
  modelId: string | null;
  extraModelId: string | null;
  downloadId: string | null;
  welcomeBack: boolean;
  lessons: { hold: boolean; tap: boolean };
  returnTo: Step | null;
  atLogin: boolean;
}

export interface OnboardingState extends OnboardingRecord {
  preview: boolean;
  downloadFailed: boolean;
  set: (patch: Partial<OnboardingRecord & { downloadFailed: boolean }>) => void;
  setLessons: (patch: Partial<OnboardingRecord['lessons']>) => void;
  reset: (preview: boolean) => void;
}

export function defaultRecord(): OnboardingRecord {
  return {
    step: 'welcome',
    languages: suggestedLanguages(),
    script: defaultChineseScript(),
    modelId: null,
    extraModelId: null,
    downloadId: null,
    welcomeBack: false,
    lessons: { hold: false, tap: false },
    returnTo: null,
    atLogin: true,
  };
}

const isStep = (v: unknown): v is Step => typeof v === 'string' && (STEP_ORDER as readonly string[]).includes(v);
const idOrNull = (v: unknown, fallback: string | null) => (v === null || typeof v === 'string' ? v : fallback);
const bool = (v: unknown, fallback: boolean) => (typeof v === 'boolean' ? v : fallback);

// Each field from storage when it has the right type, else its default.
export function loadRecord(): OnboardingRecord {
  const d = defaultRecord();
  let raw: Record<string, unknown> = {};
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(storageKeys.onboarding) ?? '{}');
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) raw = parsed as Record<string, unknown>;
  } catch {
    raw = {};
  }
  const lessons = raw.lessons as Record<string, unknown> | undefined;
  return {
    step: isStep(raw.step) ? raw.step : d.step,
    languages: Array.isArray(raw.languages) && raw.languages.every((l) => typeof l === 'string') ? (raw.languages as string[]) : d.languages,
    script: SCRIPTS.includes(raw.script as ChineseScriptChoice) ? (raw.script as ChineseScriptChoice) : d.script,
    modelId: idOrNull(raw.modelId, d.modelId),
    extraModelId: idOrNull(raw.extraModelId, d.extraModelId),
    downloadId: idOrNull(raw.downloadId, d.downloadId),
    welcomeBack: bool(raw.welcomeBack, d.welcomeBack),
    lessons:
      lessons && typeof lessons === 'object' && typeof lessons.hold === 'boolean' && typeof lessons.tap === 'boolean'
        ? { hold: lessons.hold, tap: lessons.tap }
        : d.lessons,
    returnTo: raw.returnTo === null ? null : isStep(raw.returnTo) ? raw.returnTo : d.returnTo,
    atLogin: bool(raw.atLogin, d.atLogin),
  };
}

function recordOf(s: OnboardingState): OnboardingRecord {
  const { step, languages, script, modelId, extraModelId, downloadId, welcomeBack, lessons, returnTo, atLogin } = s;
  return { step, languages, script, modelId, extraModelId, downloadId, welcomeBack, lessons, returnTo, atLogin };
}

function save(s: OnboardingState): void {
  if (s.preview) return;
  try {
    localStorage.setItem(storageKeys.onboarding, JSON.stringify(recordOf(s)));
  } catch {
    // storage that cannot be written is ignored
  }
}

export const useOnboardingStore = create<OnboardingState>()((set, get) => ({
  ...loadRecord(),
  preview: false,
  downloadFailed: false,
  set: (patch) => {
    set(patch);
    save(get());
  },
  setLessons: (patch) => {
    set((s) => ({ lessons: { ...s.lessons, ...patch } }));
    save(get());
  },
  reset: (preview) => set({ ...(preview ? defaultRecord() : loadRecord()), preview, downloadFailed: false }),
}));

export function clearOnboardingProgress(): void {
  try {
    localStorage.removeItem(storageKeys.onboarding);
  } catch {
    // nothing stored to remove
  }
  useOnboardingStore.getState().reset(false);
}
