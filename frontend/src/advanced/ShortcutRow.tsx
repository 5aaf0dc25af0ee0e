// A shortcut of the general section: the binding as text, a click starts the key capture (Escape
// is captured as a key here), a press outside the capture box cancels it.
import { useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { bindingText, useKeyCapture } from '../keys';
import type { Platform } from '../lib/platform';
import { useSettingsStore } from '../stores/settingsStore';
import { usePressOutside } from './pressOutside';
import { Row, Spinner } from './rows';

export function ShortcutRow({ id, platform }: { id: string; platform: Platform }) {
  const { t, i18n } = useTranslation();
  const loading = useSettingsStore((s) => s.isLoading || s.settings === null);
  const bindings = useSettingsStore((s) => s.settings?.bindings);
  const busy = useSettingsStore((s) => s.isUpdating['binding_' + id] === true);
  const capture = useKeyCapture(id, platform, { save: true, escapeCancels: false });
  const box = useRef<HTMLDivElement>(null);

  usePressOutside(box, capture.capturing, capture.cancel);

  const binding = bindings?.[id];
  const key = (part: 'name' | 'description') => `settings.general.shortcut.bindings.${id}.${part}`;
  const title = i18n.exists(key('name')) ? t(key('name')) : (binding?.name ?? id);
  let description = i18n.exists(key('description')) ? t(key('description')) : (binding?.description ?? '');
  let body;
  if (loading) body = <span className="adv-muted">{t('settings.general.shortcut.loading')}</span>;
  else if (!bindings || Object.keys(bindings).length === 0) body = <span className="adv-muted">{t('settings.general.shortcut.none')}</span>;
  else if (!binding) {
    description = t('settings.general.shortcut.notFound');
    body = <span className="adv-muted">{t('settings.general.shortcut.none')}</span>;
  } else {
    body = (
      <>
        <div
          ref={box}
          role="button"
          tabIndex={0}
          className={'adv-shortcut' + (capture.capturing ? ' adv-shortcut-capturing' : '')}
          data-binding={id}
          onClick={() => !capture.capturing && capture.start()}
          onKeyDown={(e) => {
            if (!capture.capturing && (e.key === 'Enter' || e.key === ' ')) {
              e.preventDefault();
              capture.start();
            }
          }}
        >
          {capture.capturing
            ? capture.partial
              ? bindingText(capture.partial, platform)
              : t('settings.general.shortcut.pressKeys')
            : bindingText(binding.current_binding ?? '', platform)}
        </div>
        <button
          type="button"
          className="adv-icon-button"
          aria-label={t('settings.reset')}
          title={t('settings.reset')}
          disabled={busy}
          onClick={() => void useSettingsStore.getState().resetBinding(id)}
        >
          ↺
        </button>
      </>
    );
  }
  return (
    <Row title={title} description={description} testId={'binding_' + id}>
      {busy ? <Spinner /> : null}
      {body}
    </Row>
  );
}
