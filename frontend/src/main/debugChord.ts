// Ctrl (or Cmd) + Shift + Alt + D toggles debug mode, except while the user types in a field.
export function isDebugChord(event: KeyboardEvent): boolean {
  const target = event.target as HTMLElement | null;
  if (target && (target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName))) return false;
  return event.shiftKey && event.altKey && (event.ctrlKey || event.metaKey) && event.code === 'KeyD';
}

export function listenForDebugChord(toggle: () => void): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    if (!isDebugChord(event)) return;
    event.preventDefault();
    toggle();
  };
  document.addEventListener('keydown', onKeyDown);
  return () => document.removeEventListener('keydown', onKeyDown);
}
