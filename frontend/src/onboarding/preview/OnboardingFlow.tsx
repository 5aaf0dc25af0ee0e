// The onboarding screens in preview: welcome, access, model, demo, try and done over a picker
// state of their own. Nothing here grants a permission, downloads a model or completes the
// onboarding.
import { useState } from 'react';
import { usePerformanceKind } from '../../catalog/performance';
import { choose } from '../../models/entries';
import { ModelPicker } from '../../models/ModelPicker';
import { memoOffers } from '../../models/offers';
import { useOnboardingStore, type Step } from '../../models/onboardingStore';
import { usePickerOps } from '../../models/usePicker';
import { useModelStore } from '../../stores/modelStore';
import { usePermissions } from '../../screens/usePermissions';
import { Demo } from './Demo';
import { Permissions } from './Permissions';
import { Practice } from './Practice';
import { nextStep, previousStep, progressOf, shownSteps } from './steps';
import { Welcome } from './Welcome';
import '../../models/models.css';
import './preview.css';

function ModelStep({ progress, onBack, onNext }: { progress: { index: number; count: number }; onBack: () => void; onNext: () => void }) {
  const languages = useOnboardingStore((s) => s.languages);
  const models = useModelStore((s) => s.models);
  const kind = usePerformanceKind();
  const offers = memoOffers(languages, kind, models);
  const ops = usePickerOps(offers);
  return (
    <ModelPicker
      progress={progress}
      offers={offers}
      onBack={onBack}
      onChoose={(id) => {
        // In the preview the picker's operations download nothing.
        if (!choose(ops, id, useOnboardingStore.getState().downloadId)) return;
        useOnboardingStore.getState().set({ modelId: id, downloadId: id });
        onNext();
      }}
    />
  );
}

export interface OnboardingFlowProps {
  onClose: () => void;
}

export function OnboardingFlow({ onClose }: OnboardingFlowProps) {
  const step = useOnboardingStore((s) => s.step);
  const welcomeBack = useOnboardingStore((s) => s.welcomeBack);
  const returnTo = useOnboardingStore((s) => s.returnTo);
  const perms = usePermissions({ preview: true });
  const [zoom, setZoom] = useState<'in' | 'out' | null>(null);
  const steps = shownSteps(!perms.allGranted, welcomeBack);
  const progress = progressOf(step, steps);
  const set = useOnboardingStore.getState().set;

  const next = () => {
    setZoom(null);
    set(nextStep(step, steps, returnTo));
  };
  const back = () => {
    setZoom(null);
    set({ step: previousStep(step, steps) });
  };
  const go = (to: Step, via: Step | null) => {
    setZoom(null);
    set({ step: to, returnTo: via });
  };

  let screen;
  switch (step) {
    case 'welcome':
      screen = <Welcome progress={progress} onNext={next} />;
      break;
    case 'permissions':
      screen = <Permissions perms={perms} progress={progress} onNext={next} onBack={back} />;
      break;
    case 'model':
      screen = (
        <ModelStep
          progress={progress}
          onNext={next}
          onBack={() => (returnTo ? set({ step: returnTo, returnTo: null }) : back())}
        />
      );
      break;
    case 'demo':
      screen = (
        <Demo
          progress={progress}
          onBack={back}
          onNext={() => {
            set(nextStep(step, steps, returnTo));
            setZoom('in');
          }}
        />
      );
      break;
    case 'try':
    case 'done':
      screen = (
        <Practice
          key="practice"
          progress={progress}
          initialStage={step === 'done' ? 'set' : 'try'}
          go={go}
          onClose={onClose}
          onBackToDemo={() => {
            set({ step: 'demo' });
            setZoom('out');
          }}
        />
      );
      break;
  }
  return (
    <div className={'pv-flow' + (zoom ? ` pv-zoom-${zoom}` : '')} data-step={step}>
      {screen}
    </div>
  );
}

export default OnboardingFlow;
