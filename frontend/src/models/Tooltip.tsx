// The table's tooltips: a title and a text over the anchor, opened after a short rest of the
// pointer (at once when another just closed, or on keyboard focus).
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

export const OPEN_DELAY_MS = 380;
export const WARM_MS = 600;
const GAP = 8;
const MAX_WIDTH = 248;
const ARROW_EDGE = 12;

let lastClosed = -Infinity;

export interface Placement {
  left: number;
  top: number;
  below: boolean;
  arrow: number;
}

// Above the anchor unless asked for below and it fits there, or it does not fit above; kept
// inside the window; the arrow kept off the rounded edges.
export function place(anchor: DOMRect, size: { width: number; height: number }, view: { width: number; height: number }, preferBelow = false): Placement {
  const fitsAbove = anchor.top - GAP - size.height >= GAP;
  const fitsBelow = anchor.bottom + GAP + size.height <= view.height - GAP;
  const below = (preferBelow && fitsBelow) || !fitsAbove;
  const centre = anchor.left + anchor.width / 2;
  const left = Math.max(GAP, Math.min(view.width - GAP - size.width, centre - size.width / 2));
  const top = below ? anchor.bottom + GAP : anchor.top - GAP - size.height;
  const arrow = Math.max(ARROW_EDGE, Math.min(size.width - ARROW_EDGE, centre - left));
  return { left, top, below, arrow };
}

export function Tooltip({ title, text, children, below, className }: { title: ReactNode; text?: ReactNode; children: ReactNode; below?: boolean; className?: string }) {
  const anchor = useRef<HTMLSpanElement>(null);
  const tip = useRef<HTMLDivElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const [open, setOpen] = useState(false);
  const [pos, setPos] = useState<Placement | null>(null);

  const close = () => {
    clearTimeout(timer.current);
    setOpen((was) => {
      if (was) lastClosed = performance.now();
      return false;
    });
  };
  const openSoon = () => {
    clearTimeout(timer.current);
    if (performance.now() - lastClosed < WARM_MS) setOpen(true);
    else timer.current = setTimeout(() => setOpen(true), OPEN_DELAY_MS);
  };

  useEffect(() => {
    if (!open) return;
    const onScroll = () => close();
    window.addEventListener('scroll', onScroll, true);
    return () => window.removeEventListener('scroll', onScroll, true);
  }, [open]);
  useEffect(() => () => clearTimeout(timer.current), []);

  useLayoutEffect(() => {
    if (!open || !anchor.current || !tip.current) {
      setPos(null);
      return;
    }
    const r = tip.current.getBoundingClientRect();
    setPos(place(anchor.current.getBoundingClientRect(), { width: r.width, height: r.height }, { width: window.innerWidth, height: window.innerHeight }, below));
  }, [open, below]);

  return (
    <span
      ref={anchor}
      className={'mdl-tip-anchor ' + (className ?? '')}
      onMouseEnter={openSoon}
      onMouseLeave={close}
      onPointerDown={close}
      onFocus={() => setOpen(true)}
      onBlur={close}
    >
      {children}
      {open &&
        createPortal(
          <div
            ref={tip}
            role="tooltip"
            className={'mdl-tip' + (pos?.below ? ' mdl-tip-below' : '')}
            style={{ maxWidth: MAX_WIDTH, left: pos?.left ?? -9999, top: pos?.top ?? -9999, ['--arrow' as string]: `${pos?.arrow ?? 0}px` }}
          >
            <div className="mdl-tip-title">{title}</div>
            {text && <div className="mdl-tip-text">{text}</div>}
          </div>,
          document.body,
        )}
    </span>
  );
}
