// The notice that this start found the history damaged, began an empty one and kept the old
// file: the back end tells it once per start, so it is asked for once per page load.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../theme/bindings/commands.gen';

let asked: Promise<string | null> | null = null;

function setAsideHistory(): Promise<string | null> {
  asked ??= commands.takeHistorySetAside().then(
    (path) => (typeof path === 'string' && path ? path : null),
    () => null,
  );
  return asked;
}

// Tests only: the next mount asks the back end again.
export function forgetHistoryNotice(): void {
  asked = null;
}

export function HistoryNotice() {
  const { t } = useTranslation();
  const [path, setPath] = useState<string | null>(null);
  const [dismissed, setDismissed] = useState(false);
  useEffect(() => {
    let alive = true;
    void setAsideHistory().then((p) => alive && setPath(p));
    return () => {
      alive = false;
    };
  }, []);
  if (!path || dismissed) return null;
  return (
    <div className="kv-notice" role="alert" data-notice="historikk">
      <div className="kv-notice-text">
        <div className="kv-notice-title">{t('kvisl_historikk_skadet.title')}</div>
        <div>{t('kvisl_historikk_skadet.body', { path })}</div>
      </div>
      <button type="button" className="kv-button" onClick={() => setDismissed(true)}>
        {t('kvisl_historikk_skadet.dismiss')}
      </button>
    </div>
  );
}
