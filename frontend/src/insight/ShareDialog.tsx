// The share dialog: the picture in two formats, copied or saved as PNG.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { canvasPng, drawShareCard, formats, waitForFonts, type ShareCardData, type ShareFormat } from './shareCard';
import { chooseSavePath, writeChosenFile, writeClipboardImage } from './shareIo';
import { Segmented } from './Segmented';
import './insight.css';

const statusMs = 2200;

export default function ShareDialog({ data, onClose }: { data: ShareCardData; onClose: () => void }) {
  const { t } = useTranslation();
  const [format, setFormat] = useState<ShareFormat>('liggende');
  const [png, setPng] = useState<Uint8Array | null>(null);
  const [url, setUrl] = useState<string | null>(null);
  const [status, setStatus] = useState<'shareCopied' | 'shareSaved' | 'shareFailed' | null>(null);
  const dialog = useRef<HTMLDivElement>(null);
  const copyButton = useRef<HTMLButtonElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);

  // The focus moves into the dialog at once, onto its close button while the picture is being
  // drawn (the copy button waits for it), so that Escape and Tab work from the start.
  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    (copyButton.current?.disabled ? closeButton.current : copyButton.current)?.focus();
    return () => previous?.focus?.();
  }, []);

  // The card's content, not its object: the insight page builds the data anew at each render (a
  // history load, a model event), and each new object would throw away the drawing under way and
  // start it again, so that on a slow machine the picture could keep from ever showing.
  const content = JSON.stringify(data);
  useEffect(() => {
    let alive = true;
    const card = JSON.parse(content) as ShareCardData;
    setPng(null);
    setUrl(null);
    void (async () => {
      await waitForFonts();
      const canvas = document.createElement('canvas');
      try {
        drawShareCard(canvas, card, format, t('app'));
        const bytes = await canvasPng(canvas);
        if (!alive) return;
        setPng(bytes);
        setUrl(canvas.toDataURL('image/png'));
      } catch (error) {
        console.warn('Kvisla: could not draw the picture', error);
      }
    })();
    return () => {
      alive = false;
    };
  }, [content, format, t]);

  useEffect(() => {
    if (!status) return;
    const timer = setTimeout(() => setStatus(null), statusMs);
    return () => clearTimeout(timer);
  }, [status]);

  useEffect(() => {
    if (png) copyButton.current?.focus();
  }, [png]);

  const copy = async () => {
    if (!png) return;
    try {
      await writeClipboardImage(png);
      setStatus('shareCopied');
    } catch (error) {
      console.warn('Kvisla: could not copy the picture', error);
      setStatus('shareFailed');
    }
  };

  const save = async () => {
    if (!png) return;
    try {
      const path = await chooseSavePath('kvisla-vovediz.png', [{ name: 'PNG', extensions: ['png'] }]);
      if (!path) return;
      await writeChosenFile(path, png);
      setStatus('shareSaved');
    } catch (error) {
      console.warn('Kvisla: could not save the picture', error);
      setStatus('shareFailed');
    }
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.stopPropagation();
      onClose();
      return;
    }
    if (e.key !== 'Tab') return;
    const buttons = [...(dialog.current?.querySelectorAll<HTMLButtonElement>('button:not(:disabled)') ?? [])];
    if (!buttons.length) return;
    e.preventDefault();
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const next = e.shiftKey ? (at <= 0 ? buttons.length - 1 : at - 1) : (at + 1) % buttons.length;
    buttons[next].focus();
  };

  const { width, height } = formats[format];
  return (
    <div className="v-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        ref={dialog}
        className="v-share"
        role="dialog"
        aria-modal="true"
        aria-label={t('kvisl_settings.vovediz.shareTitle')}
        data-testid="share-dialog"
        onKeyDown={onKeyDown}
      >
        <div className="v-share-head">
          <h2>{t('kvisl_settings.vovediz.shareTitle')}</h2>
          <button ref={closeButton} type="button" className="v-close" aria-label={t('kvisl_settings.vovediz.shareClose')} onClick={onClose}>
            ×
          </button>
        </div>
        <div className="v-share-picture" style={{ aspectRatio: `${width} / ${height}` }}>
          {url ? <img src={url} alt={t('kvisl_settings.vovediz.shareAlt')} data-testid="share-image" /> : <div className="v-skeleton" />}
        </div>
        <div className="v-share-foot">
          <Segmented
            label={t('kvisl_settings.vovediz.shareFormat')}
            options={['liggende', 'staende'] as const}
            value={format}
            onChange={setFormat}
            text={(f) => t(f === 'liggende' ? 'kvisl_settings.vovediz.shareLandscape' : 'kvisl_settings.vovediz.sharePortrait')}
          />
          <span className="v-status" role="status" data-testid="share-status">
            {status ? t('kvisl_settings.vovediz.' + status) : ''}
          </span>
          <button type="button" className="v-button" disabled={!png} onClick={() => void save()}>
            {t('kvisl_settings.vovediz.shareSave')}
          </button>
          <button ref={copyButton} type="button" className="v-button v-button-accent" disabled={!png} onClick={() => void copy()}>
            {t('kvisl_settings.vovediz.shareCopy')}
          </button>
        </div>
      </div>
    </div>
  );
}
