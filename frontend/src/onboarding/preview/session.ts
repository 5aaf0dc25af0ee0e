// Opening and closing the preview: the picker state is swapped for a throw-away one in preview
// mode, and the interface language the page had comes back when the preview ends. A module of
// its own so that the root screen does not pull in the preview's chunk.
import { STEP_ORDER, useOnboardingStore, type Step } from '../../models/onboardingStore';
import { i18n } from '../../theme/i18n';

let languageBefore: string | null = null;

export const isPreviewStep = (v: unknown): v is Step => typeof v === 'string' && (STEP_ORDER as readonly string[]).includes(v);

export function openPreview(step: Step): void {
  languageBefore ??= i18n.language;
  const store = useOnboardingStore.getState();
  store.reset(true);
  store.set({ step });
}

export function closePreview(): void {
  useOnboardingStore.getState().reset(false);
  const wanted = languageBefore;
  languageBefore = null;
  if (wanted && i18n.language !== wanted) void i18n.changeLanguage(wanted);
}
