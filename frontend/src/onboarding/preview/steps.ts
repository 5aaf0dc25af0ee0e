// Which screens the preview flow shows, where Continue and Back lead, and the progress marks.
import { STEP_ORDER, type Step } from '../../models/onboardingStore';

export type { Step };

// The access screen drops out only when nothing is needed and nobody is coming back to it.
export function shownSteps(permissionsNeeded: boolean, welcomeBack: boolean): Step[] {
  return STEP_ORDER.filter((s) => s !== 'permissions' || permissionsNeeded || welcomeBack);
}

export function progressOf(step: Step, steps: Step[]): { index: number; count: number } {
  return { index: Math.max(0, steps.indexOf(step)), count: steps.length };
}

// A screen opened from the done panel returns there; the return is used up on arrival.
export function nextStep(step: Step, steps: Step[], returnTo: Step | null): { step: Step; returnTo: Step | null } {
  if (returnTo) return { step: returnTo, returnTo: null };
  const i = steps.indexOf(step);
  return { step: steps[Math.min(steps.length - 1, i + 1)] ?? step, returnTo: null };
}

export function previousStep(step: Step, steps: Step[]): Step {
  const i = steps.indexOf(step);
  return i > 0 ? steps[i - 1] : step;
}
