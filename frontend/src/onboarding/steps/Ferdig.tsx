// The last step: the tips, the pill's states, start at login, and the way into the application.
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../theme/bindings/commands.gen';
import { unwrap } from '../../theme/bindings/shapes';
import { notifyError } from '../../lib/notify';
import { Switch } from '../../lib/Switch';
import { isPc, pagePlatform } from '../../lib/platform';
import { storageKeys } from '../../main/storageKeys';
import { PillDemo, type DemoState } from '../../pill/PillDemo';
import { useSettingsStore } from '../../stores/settingsStore';
import { Actions, KeyText, StepTitle, useTalkKey } from '../common';

const LEGEND: [DemoState, string][] = [
  ['listening', 'listening'],
  ['locked', 'handsfree'],
  ['writing', 'writing'],
  ['inserted', 'inserted'],
];

async function answersOk(command: string, call: Promise<unknown>): Promise<boolean> {
  try {
    await call;
    return true;
  } catch (error) {
    console.error(`Failed to ${command}:`, error);
    return false;
  }
}

export function Ferdig(props: { atLogin: boolean; onAtLogin: (on: boolean) => void; onBack: () => void; onComplete: () => void }) {
  const { t } = useTranslation();
  const key = useTalkKey();
  const pc = isPc();
  const [busy, setBusy] = useState(false);
  const opened = useRef(false);

  const open = async () => {
    if (opened.current) return;
    opened.current = true;
    setBusy(true);
    const autostart = await answersOk('change_autostart_setting', unwrap(commands.changeAutostartSetting(props.atLogin)));
    const completed = await answersOk('complete_onboarding', unwrap(commands.completeOnboarding()));
    if (!autostart || !completed) notifyError('kvisl_common.saveFailed');
    if (completed && pagePlatform() === 'windows') {
      try {
        localStorage.removeItem(storageKeys.oppsettSteg);
      } catch {
        // Nothing stored to clear.
      }
    }
    await useSettingsStore.getState().refreshSettings();
    props.onComplete();
  };

  return (
    <section className="ob-step ob-ferdig">
      <StepTitle>{t('kvisl_onboarding.done.title')}</StepTitle>
      <p className="ob-lead">{pc ? <KeyText k="kvisl_onboarding.done.leadPc" binding={key} /> : t('kvisl_onboarding.done.lead')}</p>
      <ul className="ob-tips">
        <li>{t('kvisl_onboarding.done.tipTwice')}</li>
        <li>{t('kvisl_onboarding.done.tipCancel')}</li>
        <li>{t(pc ? 'kvisl_onboarding.done.tipMeetingPc' : 'kvisl_onboarding.done.tipMeeting')}</li>
      </ul>
      <ul className="ob-legend">
        {LEGEND.map(([state, label]) => (
          <li key={state}>
            <PillDemo state={state} />
            <span>{t(`kvisl_onboarding.done.legend.${label}`)}</span>
          </li>
        ))}
      </ul>
      <label className="ob-switch">
        <Switch checked={props.atLogin} onChange={props.onAtLogin} />
        <span>{t('kvisl_onboarding.done.atLogin')}</span>
      </label>
      <Actions onBack={props.onBack} primary={{ label: t('kvisl_onboarding.done.open'), onClick: () => void open(), busy }} />
    </section>
  );
}
