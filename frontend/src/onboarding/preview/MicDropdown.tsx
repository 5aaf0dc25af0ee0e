// The microphone drop-down of the "heard nothing" message: it opens upwards over the guide.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useSettingsStore } from '../../stores/settingsStore';

export function MicDropdown({ onPicked }: { onPicked: () => void }) {
  const { t } = useTranslation();
  const devices = useSettingsStore((s) => s.audioDevices);
  const stored = useSettingsStore((s) => s.settings?.selected_microphone);
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const current = stored === undefined || stored === null || stored === 'default' ? 'Default' : String(stored);
  const label = (name: string) => (name === 'Default' ? t('settings.sound.microphone.default') : name);
  const known = devices.some((d) => d.name === current);
  useEffect(() => {
    if (!open) return;
    const outside = (e: PointerEvent) => {
      if (!box.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', outside);
    return () => document.removeEventListener('pointerdown', outside);
  }, [open]);
  return (
    <div className="pv-mic" ref={box}>
      <button
        type="button"
        className="pv-mic-button"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={t('settings.sound.microphone')}
        onClick={() => {
          if (!open) void useSettingsStore.getState().refreshAudioDevices();
          setOpen(!open);
        }}
      >
        <span className={known ? '' : 'pv-muted'}>
          {known ? label(current) : devices.length === 0 ? t('settings.sound.microphone.loading') : t('settings.sound.microphone.placeholder')}
        </span>
        <span aria-hidden="true">▴</span>
      </button>
      {open ? (
        <ul className="pv-mic-list" role="listbox" aria-label={t('settings.sound.microphone')}>
          {devices.map((d) => (
            <li
              key={d.index + d.name}
              role="option"
              aria-selected={d.name === current}
              className={'pv-mic-option' + (d.name === current ? ' pv-on' : '')}
              onClick={() => {
                setOpen(false);
                void useSettingsStore.getState().updateSetting('selected_microphone', d.name);
                onPicked();
              }}
            >
              {label(d.name)}
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
