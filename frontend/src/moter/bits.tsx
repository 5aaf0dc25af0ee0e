// Small pieces the hub and the meeting view share.
import { useEffect, useRef, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { barHeights } from './levels';
import { markNames, type Speaker } from './speakers';
import { markParts } from './rules';
import type { MoteStatus } from './types';

export function LevelMeter({ level, label }: { level: number; label: string }) {
  return (
    <span className="mt-meter" role="img" aria-label={label} data-level={level.toFixed(2)}>
      {barHeights(level).map((h, i) => (
        <span key={i} className="mt-meter-bar" style={{ height: `${Math.round(h * 100)}%` }} />
      ))}
    </span>
  );
}

// A text with the speakers' names marked in their colours; hovering one marks all of its names.
export function Names({ text, speakers, hover, onHover, onPick }: {
  text: string;
  speakers: Speaker[];
  hover?: string | null;
  onHover?: (id: string | null) => void;
  onPick?: (id: string) => void;
}) {
  const slots = new Map(speakers.map((s) => [s.id, s.slot]));
  return (
    <>
      {markNames(text, speakers).map((part, i) =>
        part.speaker ? (
          <span
            key={i}
            className={'mt-name' + (hover === part.speaker ? ' mt-name-hover' : '')}
            data-slot={slots.get(part.speaker)}
            onMouseEnter={() => onHover?.(part.speaker!)}
            onMouseLeave={() => onHover?.(null)}
            onClick={() => onPick?.(part.speaker!)}
          >
            {part.text}
          </span>
        ) : (
          <span key={i}>{part.text}</span>
        ),
      )}
    </>
  );
}

export function Marked({ text, query }: { text: string; query: string | null }) {
  return (
    <>
      {markParts(text, query).map((p, i) => (p.hit ? <mark key={i}>{p.text}</mark> : <span key={i}>{p.text}</span>))}
    </>
  );
}

// The progress line of a meeting in work: a bar of its share while it transcribes, a running bar
// while the minutes are written, an empty one in the queue.
export function ProgressLine({ status }: { status: MoteStatus }) {
  if (status.steg === 'skriver') {
    const width = Math.min(100, Math.max(4, Number(status.prosent ?? 0)));
    return (
      <span className="mt-progress" data-kind="skriver">
        <span className="mt-progress-fill" style={{ width: `${width}%` }} />
      </span>
    );
  }
  if (status.steg === 'lager_referat') {
    return (
      <span className="mt-progress" data-kind="lager_referat">
        <span className="mt-progress-run" />
      </span>
    );
  }
  if (status.steg === 'i_ko') return <span className="mt-progress" data-kind="i_ko" />;
  return null;
}

export function StatusText({ status }: { status: MoteStatus }) {
  const { t } = useTranslation();
  if (status.steg === 'skriver') return <>{t('kvisl_moter.status.skriver', { prosent: Math.round(Number(status.prosent ?? 0)) })}</>;
  return <>{t('kvisl_moter.status.' + status.steg)}</>;
}

// A small floating panel that closes on Escape and on a click outside it.
export function Popover({ onClose, children, className }: { onClose: () => void; children: ReactNode; className?: string }) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        onClose();
      }
    };
    const click = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) onClose();
    };
    document.addEventListener('keydown', key, true);
    document.addEventListener('mousedown', click, true);
    return () => {
      document.removeEventListener('keydown', key, true);
      document.removeEventListener('mousedown', click, true);
    };
  }, [onClose]);
  return (
    <div ref={ref} className={'mt-popover ' + (className ?? '')} data-popover="">
      {children}
    </div>
  );
}

// The question before a deletion: its text, a way back, and the dangerous confirming button.
export function AskPopover({ question, cancel, confirm, onCancel, onConfirm }: {
  question: string;
  cancel: string;
  confirm: string;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  return (
    <Popover onClose={onCancel} className="mt-menu mt-ask-box">
      <div role="alertdialog" aria-label={question}>
        <p>{question}</p>
        <div className="mt-ask-buttons">
          <button type="button" className="mt-button" onClick={onCancel}>{cancel}</button>
          <button type="button" className="mt-button mt-button-danger" onClick={onConfirm}>{confirm}</button>
        </div>
      </div>
    </Popover>
  );
}

export function Skeleton({ lines = 3 }: { lines?: number }) {
  return (
    <div className="mt-skeleton" aria-hidden="true">
      {Array.from({ length: lines }, (_, i) => (
        <span key={i} className="mt-skeleton-line" style={{ width: `${90 - i * 14}%` }} />
      ))}
    </div>
  );
}
