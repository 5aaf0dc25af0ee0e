// The user's notes: saved 700 ms after the last keystroke, on leaving the field and when the view
// closes, unless the text is the one last sent.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { notifyError } from '../lib/notify';
import { updateMeeting } from './backend';

export const NOTES_SAVE_MS = 700;

export function Notes({ id, initial, focus }: { id: string; initial: string; focus: boolean }) {
  const { t } = useTranslation();
  const [text, setText] = useState(initial);
  const sent = useRef(initial);
  const latest = useRef(initial);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const area = useRef<HTMLTextAreaElement>(null);

  const save = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    const value = latest.current;
    if (value === sent.current) return;
    sent.current = value;
    void updateMeeting(id, { notater: value }).then((answer) => {
      if (answer.ok) return;
      // The next change sends it again.
      if (sent.current === value) sent.current = '\u0000';
      notifyError('kvisl_moter.errors.lagre');
    });
  };
  const saveRef = useRef(save);
  saveRef.current = save;

  useEffect(() => () => saveRef.current(), []);
  useEffect(() => {
    if (focus) area.current?.focus();
  }, [focus]);
  useEffect(() => {
    const el = area.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${el.scrollHeight}px`;
  }, [text]);

  return (
    <div className="mt-notes">
      <label className="mt-card-label" htmlFor={`mt-notes-${id}`}>{t('kvisl_moter.view.notesLabel')}</label>
      <textarea
        id={`mt-notes-${id}`}
        ref={area}
        data-testid="notes"
        className="mt-notes-area"
        placeholder={t('kvisl_moter.view.notesPlaceholder')}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          latest.current = e.target.value;
          if (timer.current) clearTimeout(timer.current);
          timer.current = setTimeout(() => saveRef.current(), NOTES_SAVE_MS);
        }}
        onBlur={() => saveRef.current()}
      />
    </div>
  );
}
