// A pointer press outside an open box ends it (closes a list, cancels a capture).
import { useEffect, useRef, type RefObject } from 'react';

export function usePressOutside(box: RefObject<HTMLElement | null>, active: boolean, onOutside: () => void): void {
  // The latest callback, so that a new closure each render does not re-register the listener.
  const callback = useRef(onOutside);
  callback.current = onOutside;
  useEffect(() => {
    if (!active) return;
    const press = (e: PointerEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) callback.current();
    };
    document.addEventListener('pointerdown', press);
    return () => document.removeEventListener('pointerdown', press);
  }, [active, box]);
}
