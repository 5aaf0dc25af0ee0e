// Pieces the preview's screens share: the mascot, the key caps that start the inert key capture,
// the capture itself, and the title bar of the little app windows drawn on screen.
import { useCallback, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { isModifierName, useKeyCapture } from '../../keys';
import { keycaps } from '../../lib/keycaps';
import { pagePlatform } from '../../lib/platform';
import { useSettingsStore } from '../../stores/settingsStore';
import { RichText } from '../../theme/i18n/rich';

export function reducedMotion(): boolean {
  return globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches === true;
}

export function useTalkBinding(): string {
  return useSettingsStore((s) => s.settings?.bindings?.transcribe?.current_binding || 'fn');
}

export function Keys({ binding, onClick, label }: { binding: string; onClick?: () => void; label?: string }) {
  const caps = keycaps(binding, pagePlatform()).map((cap, i) => <kbd key={i}>{cap}</kbd>);
  if (!onClick) return <span className="pv-keys">{caps}</span>;
  return (
    // Named by its label and the keys it shows, so that what is read out holds what is seen.
    <button type="button" className="pv-keys pv-keys-button" onClick={onClick} title={label}>
      {label ? <span className="sr-only">{label} </span> : null}
      {caps}
    </button>
  );
}

// A text whose <kbd> shows the talk key; clicking the keys changes the shortcut.
export function KeyText({ k, binding, onKeys, values }: { k: string; binding: string; onKeys?: () => void; values?: Record<string, unknown> }) {
  const { t } = useTranslation();
  return <RichText k={k} values={{ key: binding, ...values }} tags={{ kbd: () => <Keys binding={binding} onClick={onKeys} label={t('onboarding.try.changeKeys')} /> }} />;
}

// The talk-key capture in its inert form: the combination shows, nothing is saved.
export function useInertCapture(onEnd?: () => void) {
  const ended = useRef(onEnd);
  ended.current = onEnd;
  const capture = useKeyCapture('transcribe', pagePlatform(), { save: false, escapeCancels: true, onDone: () => ended.current?.() });
  const modifiersOnly = capture.partial === null || capture.partial.split('+').every(isModifierName);
  const toggle = useCallback(() => (capture.capturing ? capture.cancel() : capture.start()), [capture]);
  return { ...capture, modifiersOnly, toggle };
}

let waved = false;

// The guide: waves only the first time a page load shows it.
export function Mascot({ size = 72, mood = 'calm', wave = false }: { size?: number; mood?: 'calm' | 'happy' | 'listening'; wave?: boolean }) {
  const waving = useRef<boolean | null>(null);
  if (waving.current === null) {
    waving.current = wave && !waved;
    if (wave) waved = true;
  }
  return (
    <svg className={'pv-mascot' + (waving.current ? ' pv-mascot-wave' : '') + ` pv-mascot-${mood}`} width={size} height={size} viewBox="0 0 80 80" aria-hidden="true">
      <ellipse cx="40" cy="74" rx="20" ry="3" fill="rgb(0 0 0 / 8%)" />
      <path d="M14 46c0-17 11-30 26-30s26 13 26 30c0 14-10 24-26 24S14 60 14 46z" fill="#2f5d46" />
      <path d="M22 48c0-11 8-20 18-20s18 9 18 20-8 16-18 16-18-5-18-16z" fill="#dfe8dc" />
      <circle cx="33" cy="45" r="3" fill="#1f2a24" />
      <circle cx="47" cy="45" r="3" fill="#1f2a24" />
      {mood === 'happy' ? <path d="M33 53q7 6 14 0" stroke="#1f2a24" strokeWidth="2.4" fill="none" strokeLinecap="round" /> : <path d="M35 54h10" stroke="#1f2a24" strokeWidth="2.4" strokeLinecap="round" />}
      <path className="pv-mascot-arm" d="M62 42q10-8 8-18" stroke="#2f5d46" strokeWidth="6" fill="none" strokeLinecap="round" />
      <path d="M40 16V8" stroke="#2f5d46" strokeWidth="3" strokeLinecap="round" />
      <circle cx="40" cy="7" r="3.5" fill="#8fc3a4" />
    </svg>
  );
}

// The title bar of a drawn app window: three window dots and the app's name.
export function AppBar({ label }: { label: string }) {
  return (
    <div className="pv-app-bar">
      <span className="pv-dots" aria-hidden="true">
        <i />
        <i />
        <i />
      </span>
      {label}
    </div>
  );
}
