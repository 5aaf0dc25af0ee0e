// The live text card of a streaming dictation: the words so far above a row with the listening
// bars, the time and the cancel button.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { streamBarHeight } from './levels';
import { cardOpens, type PageState } from './page';
import { CARD_WIDTH, formatTimer } from './width';
import { CrossIcon, Spinner } from './icons';

// Scrolled further than this above the end, the user is reading: the text stops following.
const FOLLOW_SLACK = 16;

export function StreamCard({ s, glass, top, onCancel }: { s: PageState; glass: { background: string; edge: string }; top: boolean; onCancel: () => void }) {
  const { t } = useTranslation();
  const [stayOpen, setStayOpen] = useState(false);
  const [overflows, setOverflows] = useState(false);
  const textRef = useRef<HTMLDivElement | null>(null);
  const following = useRef(true);

  const wants = cardOpens(s);
  useEffect(() => {
    if (s.phase === 'listening' && wants) setStayOpen(true);
    if (s.phase !== 'listening') setStayOpen(false);
  }, [s.phase, wants]);
  const open = wants || (s.phase === 'listening' && stayOpen);
  const hasText = s.stream.committed !== '' || s.stream.tentative !== '';
  const width = open ? CARD_WIDTH.open : s.phase === 'working' ? CARD_WIDTH.working : CARD_WIDTH.closed;

  useLayoutEffect(() => {
    const el = textRef.current;
    if (!el) return;
    if (following.current) el.scrollTop = el.scrollHeight;
    setOverflows(el.scrollHeight > el.clientHeight + 1);
  }, [s.stream, open]);

  const onScroll = () => {
    const el = textRef.current;
    if (el) following.current = el.scrollHeight - el.scrollTop - el.clientHeight <= FOLLOW_SLACK;
  };

  const fade = !top || overflows;
  const textArea = open && (
    <div
      ref={textRef}
      className={fade ? 'card-text card-text-fade' : 'card-text'}
      onScroll={onScroll}
      data-testid="stream-text"
    >
      {hasText ? (
        <>
          {s.stream.committed}
          {s.stream.committed && s.stream.tentative ? ' ' : ''}
          <span className="card-tentative">{s.stream.tentative}</span>
          {s.phase === 'listening' && <span className="card-caret" />}
        </>
      ) : (
        <span className="card-tentative">{t('overlay.loadingModel')}</span>
      )}
    </div>
  );

  const working =
    s.workKind === 'polishing' ? t('overlay.processing') : s.modelLoading ? t('overlay.loadingModel') : t('overlay.transcribing');

  const row =
    s.phase === 'listening' ? (
      <div className="card-row">
        <span className={s.captureReady ? 'card-dot card-dot-ready' : 'card-dot'} aria-hidden />
        <span className="card-bars" aria-hidden>
          {s.bars9.map((level, i) => (
            <span key={i} className="card-bar" style={{ height: streamBarHeight(level) }} />
          ))}
        </span>
        {open && <span className="card-time">{formatTimer(s.elapsed)}</span>}
        <span className="card-grow" />
        <button className="pill-btn" aria-label={t('kvisl_overlay.cancel')} onClick={onCancel}>
          <CrossIcon />
        </button>
      </div>
    ) : (
      <div className="card-row">
        <Spinner />
        <span className="card-working">{working}</span>
        <span className="card-grow" />
        <button className="pill-btn" aria-label={t('kvisl_overlay.cancel')} onClick={onCancel}>
          <CrossIcon />
        </button>
      </div>
    );

  return (
    <div
      className={top ? 'card card-top' : 'card'}
      role="status"
      style={{ width, background: glass.background, boxShadow: `inset 0 0 0 1px ${glass.edge}` }}
    >
      {top ? row : textArea}
      {top ? textArea : row}
    </div>
  );
}
