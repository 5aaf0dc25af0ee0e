// Naming a speaker: a name of at most 60 characters, with the participants not yet named for
// another speaker offered as chips. An empty name takes the name away.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { createPortal } from 'react-dom';
import { notifyError } from '../lib/notify';
import { attempt } from './backend';
import { Popover } from './bits';
import type { Speaker } from './speakers';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export const SPEAKER_NAME_CHARS = 60;

export function SpeakerForm({ meetingId, speaker, participants, speakers, onSaved, onClose }: {
  meetingId: string;
  speaker: Speaker;
  participants: string[];
  speakers: Speaker[];
  onSaved: () => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const current = speaker.words[0] ?? '';
  const [name, setName] = useState(current);
  const taken = new Set(speakers.filter((s) => s.id !== speaker.id && s.spoken).flatMap((s) => s.words));
  const chips = participants.filter((p) => !taken.has(p));
  const save = async (navn: string) => {
    const answer = await attempt(unwrap(commands.kvislMoteTalerNavn(meetingId, speaker.id, navn.trim())));
    if (!answer.ok) {
      notifyError('kvisl_moter.view.talerNavnFeil');
      return;
    }
    onSaved();
    onClose();
  };
  return createPortal(
    <Popover onClose={onClose} className="mt-speaker-form">
      <div role="dialog" aria-label={t('kvisl_moter.view.talerNavnTittel')} data-speaker-form="">
      <form onSubmit={(e) => { e.preventDefault(); void save(name); }}>
        <strong>{t('kvisl_moter.view.talerNavnTittel')}</strong>
        <input autoFocus aria-label={t('kvisl_moter.view.talerNavnLabel')} maxLength={SPEAKER_NAME_CHARS} value={name} onChange={(e) => setName(e.target.value)} />
        {chips.length ? (
          <span className="mt-chips">
            {chips.map((p) => (
              <button key={p} type="button" className="mt-chip-button" onClick={() => setName(p)}>{p}</button>
            ))}
          </span>
        ) : null}
        <span className="mt-ask-buttons">
          <button type="button" className="mt-button" onClick={onClose}>{t('kvisl_moter.row.cancel')}</button>
          <button type="submit" className="mt-button mt-button-accent">{t('kvisl_moter.view.talerNavnLagre')}</button>
        </span>
      </form>
      </div>
    </Popover>,
    document.body,
  );
}
