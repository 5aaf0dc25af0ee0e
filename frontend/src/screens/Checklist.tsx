// The getting-started checklist: in the sidebar, or above the pages where the sidebar is a rail.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Check, X } from 'lucide-react';
import { listen } from '../theme/ipc';
import { tolerantInvoke } from '../theme/tolerant';
import { navigate, openSettingsSection } from '../main/routes';
import { windowEvents } from '../main/storageKeys';
import { useHistorySnapshot } from '../stores/historySnapshot';
import { useKvislSettingsStore } from '../stores/kvislSettingsStore';
import { checklist, readKomIGang, styleChoicesMade, writeKomIGang, type ChecklistData, type ChecklistView, type StepId } from './checklist';
import type { KalenderStatus } from '../theme/bindings/types.gen';
import { commands } from '../theme/bindings/commands.gen';

export const THANKS_MS = 4_200;
export const LEAVE_MS = 260;

function keptStyleChoices(): boolean {
  try {
    return !!localStorage.getItem('kvisla.slikSkriverDu');
  } catch {
    return false;
  }
}

async function readData(hasDictation: boolean): Promise<ChecklistData> {
  const [meetings, calendar, words, style] = await Promise.all([
    commands.kvislMoteList().catch(() => null),
    commands.kvislKalenderStatus().catch(() => null),
    tolerantInvoke(commands.getKvislDictionary()),
    tolerantInvoke(commands.getSlikSkriverDu()),
  ]);
  const text = useKvislSettingsStore.getState().settings?.text ?? null;
  return {
    hasDictation,
    hasMeeting: Array.isArray(meetings) && meetings.length > 0,
    calendarConnected: calendar?.tilkoblet === true,
    calendarAvailable: (calendar?.tilgjengelig?.length ?? 0) > 0,
    hasWord: words.ok && Array.isArray(words.data) && words.data.length > 0,
    styleChosen: styleChoicesMade(
      style.ok ? 'answered' : style.missing ? 'missing' : 'failed',
      text?.slik_skriver_du_valgt === true,
      keptStyleChoices(),
    ),
  };
}

export interface ChecklistProps {
  route: string;
  onStyleStep: () => void;
}

export function Checklist({ route, onStyleStep }: ChecklistProps) {
  const { t } = useTranslation();
  const snapshot = useHistorySnapshot();
  const hasDictation = snapshot.history.length > 0 || (snapshot.stats?.dictations ?? 0) > 0;
  const [data, setData] = useState<ChecklistData | null>(null);
  const [view, setView] = useState<ChecklistView>({ kind: 'hidden' });
  const [leaving, setLeaving] = useState(false);
  const dictated = useRef(hasDictation);
  dictated.current = hasDictation;

  const reread = useCallback(() => {
    let alive = true;
    void readData(dictated.current).then((d) => alive && setData(d));
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => reread(), [reread, route, hasDictation]);
  useEffect(() => {
    const again = () => reread();
    window.addEventListener('focus', again);
    window.addEventListener(windowEvents.komIGangLes, again);
    const stops = [listen('kvisl-mote', again), listen('kvisl-kalender', again)];
    return () => {
      window.removeEventListener('focus', again);
      window.removeEventListener(windowEvents.komIGangLes, again);
      stops.forEach((s) => s());
    };
  }, [reread]);

  useEffect(() => {
    if (snapshot.loading && !hasDictation) return;
    const { view: next, record } = checklist(data ? { ...data, hasDictation } : null, readKomIGang());
    writeKomIGang(record);
    setView(next);
  }, [data, hasDictation, snapshot.loading]);

  const close = useCallback(() => {
    setLeaving(true);
    setTimeout(() => {
      writeKomIGang({ ...readKomIGang(), borte: true });
      setView({ kind: 'hidden' });
      setLeaving(false);
    }, LEAVE_MS);
  }, []);

  useEffect(() => {
    if (view.kind !== 'thanks') return;
    const timer = setTimeout(close, THANKS_MS);
    return () => clearTimeout(timer);
  }, [view.kind, close]);

  if (view.kind === 'hidden') return null;
  const open = (id: StepId) => {
    if (id === 'mote') navigate('moter');
    else if (id === 'ordliste') navigate('ordliste');
    else if (id === 'kalender') openSettingsSection('koblinger');
    else if (id === 'stil') onStyleStep();
    else navigate('hjem');
  };
  return (
    <section className={'kv-checklist' + (leaving ? ' kv-leaving' : '')} aria-label={t('kvisl_kom_i_gang.title')}>
      {view.kind === 'thanks' ? (
        <div className="kv-checklist-thanks" role="status">
          <div className="kv-checklist-title">{t('kvisl_kom_i_gang.doneTitle')}</div>
          <div className="kv-checklist-text">{t('kvisl_kom_i_gang.doneText')}</div>
        </div>
      ) : (
        <>
          <div className="kv-checklist-head">
            <span className="kv-checklist-title">{t('kvisl_kom_i_gang.title')}</span>
            <span className="kv-checklist-count">{t('kvisl_kom_i_gang.count', { done: view.done, total: view.total })}</span>
            <button type="button" className="kv-icon-button" aria-label={t('kvisl_kom_i_gang.hide')} title={t('kvisl_kom_i_gang.hide')} onClick={close}>
              <X size={14} aria-hidden="true" />
            </button>
          </div>
          <div className="kv-checklist-bar" role="progressbar" aria-label={t('kvisl_kom_i_gang.title')} aria-valuemin={0} aria-valuemax={view.total} aria-valuenow={view.done}>
            <span style={{ width: `${(view.done / view.total) * 100}%` }} />
          </div>
          <ul className="kv-checklist-steps">
            {view.steps.map((s) => (
              <li key={s.id}>
                {s.done ? (
                  <span className="kv-step kv-step-done" data-step={s.id}>
                    <Check size={14} aria-label={t('kvisl_kom_i_gang.stepDone')} />
                    <span>{t(`kvisl_kom_i_gang.steg.${s.id}`)}</span>
                  </span>
                ) : (
                  <button type="button" className={'kv-step' + (s.next ? ' kv-step-next' : '')} data-step={s.id} onClick={() => open(s.id)}>
                    <span className="kv-step-dot" aria-hidden="true" />
                    <span>{t(`kvisl_kom_i_gang.steg.${s.id}`)}</span>
                  </button>
                )}
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}
