// Offers to move the application into the Programs folder when it runs from elsewhere.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export const MOVED_CLOSE_MS = 8_000;

type MovePhase = 'ask' | 'moving' | 'failed' | 'done';

export function MoveDialog() {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [phase, setPhase] = useState<MovePhase>('ask');
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let alive = true;
    commands.kvislFlyttStatus().then(
      (wanted) => alive && wanted === true && setOpen(true),
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => {
    if (open) box.current?.querySelector<HTMLButtonElement>('button:not([disabled])')?.focus();
  }, [open, phase]);

  useEffect(() => {
    if (phase !== 'done') return;
    const timer = setTimeout(() => setOpen(false), MOVED_CLOSE_MS);
    return () => clearTimeout(timer);
  }, [phase]);

  if (!open) return null;

  const move = async () => {
    setPhase('moving');
    try {
      await unwrap(commands.kvislFlyttTilProgrammer());
      setPhase('done');
    } catch (failure) {
      console.error('Moving the app failed:', failure);
      setPhase('failed');
    }
  };

  // Focus stays inside the dialog: Tab and Shift+Tab cycle through its enabled buttons.
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Escape' && phase === 'failed') {
      e.preventDefault();
      setOpen(false);
      return;
    }
    if (e.key !== 'Tab') return;
    const buttons = [...(box.current?.querySelectorAll<HTMLButtonElement>('button:not([disabled])') ?? [])];
    if (buttons.length === 0) {
      e.preventDefault();
      return;
    }
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const next = e.shiftKey ? (at <= 0 ? buttons.length - 1 : at - 1) : at === buttons.length - 1 ? 0 : at + 1;
    e.preventDefault();
    buttons[next].focus();
  };

  return (
    <div className="kv-dialog-backdrop">
      <div ref={box} className="kv-dialog" role="alertdialog" aria-modal="true" aria-labelledby="kv-flytt-title" aria-describedby="kv-flytt-body" onKeyDown={onKeyDown}>
        <h2 id="kv-flytt-title">{t('kvisl_flytt.title')}</h2>
        <p id="kv-flytt-body">{phase === 'failed' ? t('kvisl_flytt.failed') : t('kvisl_flytt.body', { app: t('app') })}</p>
        <div className="kv-dialog-actions">
          {phase === 'failed' ? (
            <button type="button" className="kv-button kv-button-primary" onClick={() => setOpen(false)}>
              {t('kvisl_flytt.ok')}
            </button>
          ) : (
            <button type="button" className="kv-button kv-button-primary" disabled={phase !== 'ask'} onClick={() => void move()}>
              {phase === 'ask' ? t('kvisl_flytt.move') : t('kvisl_flytt.moving')}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
