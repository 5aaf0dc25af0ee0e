// The first-run guide: welcome, access, account, the channel question, models, a try, style and
// done. It keeps where the user is so that a restart continues there.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { tolerantInvoke } from '../theme/tolerant';
import { pagePlatform } from '../lib/platform';
import { storageKeys } from '../main/storageKeys';
import { useAccount } from '../services/account';
import { useSettingsStore } from '../stores/settingsStore';
import { Tilgang } from '../screens/Tilgang';
import { usePermissions } from '../screens/usePermissions';
import { move, progress, shownSteps, signedOutReturn, startStep, wantsInitialisers, type Position, type Step } from './flow';
import { useDownloads } from './useDownloads';
import { Velkommen } from './steps/Velkommen';
import { Konto } from './steps/Konto';
import { Kanal } from './steps/Kanal';
import { Modeller } from './steps/Modeller';
import { Prov } from './steps/Prov';
import { Stil } from './steps/Stil';
import { Ferdig } from './steps/Ferdig';
import '../screens/screens.css';
import './onboarding.css';
import type { KanalStatus } from '../theme/bindings/types.gen';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

function readStored(): string | null {
  try {
    return localStorage.getItem(storageKeys.oppsettSteg);
  } catch {
    return null;
  }
}

function store(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Without storage the flow starts over next time.
  }
}

function refreshDevices(): void {
  const s = useSettingsStore.getState();
  void s.refreshAudioDevices();
  void s.refreshOutputDevices();
}

export interface KvislaOnboardingProps {
  onComplete: () => void;
  slikOnly?: boolean;
}

export function KvislaOnboarding({ onComplete, slikOnly = false }: KvislaOnboardingProps) {
  const { t } = useTranslation();
  const platform = pagePlatform();
  const windows = platform === 'windows';
  const [start] = useState(() => startStep({ hash: window.location.hash, platform, stored: readStored(), slikOnly }));
  const [pos, setPos] = useState<Position>({ step: start.step, sub: start.sub });
  const [dir, setDir] = useState<1 | -1>(1);
  const [kanalAsked, setKanalAsked] = useState(false);
  const [kanalPassed, setKanalPassed] = useState(false);
  const [atLogin, setAtLogin] = useState(true);
  const [reachedModels, setReachedModels] = useState(false);
  const account = useAccount();
  const perms = usePermissions({ refreshDevices });
  const steps = shownSteps({ kanal: kanalAsked && !kanalPassed, stil: start.stil });
  const downloads = useDownloads(reachedModels && !slikOnly);
  const body = useRef<HTMLDivElement | null>(null);
  const signedIn = account.status?.signed_in === true;

  useEffect(() => {
    void useSettingsStore.getState().initialize();
  }, []);

  // A resumed flow past the account step needs someone signed in.
  const checkedResume = useRef(false);
  useEffect(() => {
    if (checkedResume.current || account.status === null) return;
    checkedResume.current = true;
    const back = signedOutReturn(pos.step, start.resumed, account.status.signed_in);
    if (back !== pos.step) setPos({ step: back, sub: 0 });
  }, [account.status, pos.step, start.resumed]);

  // Once signed in, the back end says whether to ask how the user heard of the product.
  const askedKanal = useRef(false);
  useEffect(() => {
    if (!signedIn || slikOnly || askedKanal.current) return;
    askedKanal.current = true;
    void tolerantInvoke(commands.kvislKanal()).then((r) => {
      if (r.ok && r.data?.vis === true) setKanalAsked(true);
    });
  }, [signedIn, slikOnly]);

  useEffect(() => {
    if (windows && !slikOnly) store(storageKeys.oppsettSteg, pos.step);
    // The downloads start at the models step and keep going through the later steps.
    if (pos.step === 'modeller') setReachedModels(true);
  }, [pos.step, windows, slikOnly]);

  const initialised = useRef(false);
  useEffect(() => {
    if (initialised.current || slikOnly || !wantsInitialisers(platform, pos.step)) return;
    initialised.current = true;
    unwrap(commands.initializeInputSimulation()).catch(() => undefined);
    unwrap(commands.initializeShortcuts()).catch(() => undefined);
  }, [pos.step, platform, slikOnly]);

  // The heading of a new step takes the focus, unless the step already put it somewhere inside.
  useLayoutEffect(() => {
    const el = body.current;
    if (!el || el.contains(document.activeElement)) return;
    el.querySelector<HTMLElement>('h1')?.focus({ preventScroll: true });
  }, [pos.step, pos.sub]);

  const go = useCallback(
    (d: 1 | -1) => {
      const to = move(steps, pos, d);
      if (!to) return;
      if (pos.step === 'kanal' && d > 0) setKanalPassed(true);
      setDir(d);
      setPos(to);
    },
    [steps, pos],
  );
  const next = useCallback(() => go(1), [go]);
  const back = useCallback(() => go(-1), [go]);
  const toStep = (step: Step) => {
    setDir(1);
    setPos({ step, sub: 0 });
  };

  let content;
  switch (pos.step) {
    case 'velkommen':
      content = <Velkommen onNext={next} />;
      break;
    case 'tilgang':
      content = <Tilgang perms={perms} onNext={next} onBack={back} autoNext />;
      break;
    case 'konto':
      content = <Konto account={account} onNext={next} onBack={back} />;
      break;
    case 'kanal':
      content = <Kanal onNext={next} onBack={back} />;
      break;
    case 'modeller':
      content = <Modeller downloads={downloads} onNext={next} onBack={back} />;
      break;
    case 'prov':
      content = <Prov onNext={next} onBack={back} />;
      break;
    case 'stil':
      content = (
        <Stil
          sub={pos.sub}
          onSub={(sub) => {
            setDir(sub > pos.sub ? 1 : -1);
            setPos({ step: 'stil', sub });
          }}
          onBack={slikOnly ? undefined : back}
          onDone={() => (slikOnly ? onComplete() : toStep('ferdig'))}
          onSkip={() => {
            if (!slikOnly) return toStep('ferdig');
            store(storageKeys.slikCardDismissed, '1');
            onComplete();
          }}
        />
      );
      break;
    case 'ferdig':
      content = <Ferdig atLogin={atLogin} onAtLogin={setAtLogin} onBack={back} onComplete={onComplete} />;
      break;
  }

  const bar = progress(steps, pos.step);
  return (
    <main className="kvisla mo ob-flow" data-screen="flow" data-step={pos.step} data-slik-only={slikOnly ? 'true' : undefined}>
      {!slikOnly && (
        <header className="ob-head" data-drag-region>
          <div className="ob-segments" aria-hidden>
            {bar.segments.map((s, i) => (
              <span key={i} className="ob-segment" data-state={s} />
            ))}
          </div>
          <div className="ob-progress">
            <span>{t('kvisl_onboarding.progress', { n: bar.n, total: bar.total })}</span>
            <span className="ob-progress-name">{t(`kvisl_onboarding.steps.${pos.step === 'kanal' ? 'konto' : pos.step}`)}</span>
          </div>
        </header>
      )}
      <div className="ob-body" ref={body} key={pos.step} data-dir={dir > 0 ? 'forward' : 'back'}>
        <div className="ob-card">{content}</div>
      </div>
    </main>
  );
}

export default KvislaOnboarding;
