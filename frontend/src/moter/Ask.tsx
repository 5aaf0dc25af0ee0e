// Asking one meeting: the question stays shown while the answer is awaited; each answer line can
// jump to its place in the transcript.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { SporSvar as Svar } from '../theme/bindings/types.gen';
import { attempt } from './backend';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';

export const ASK_CHARS = 500;


export function Ask({ id, enabled, onJump }: { id: string; enabled: boolean; onJump: (sid: string) => void }) {
  const { t } = useTranslation();
  const [question, setQuestion] = useState('');
  const [asked, setAsked] = useState<string | null>(null);
  const [answer, setAnswer] = useState<Svar | null>(null);
  const [error, setError] = useState<string | null>(null);
  const send = async () => {
    const q = question.trim();
    if (!q || asked !== null && answer === null && error === null) return;
    setAsked(q);
    setAnswer(null);
    setError(null);
    setQuestion('');
    const result = await attempt(unwrap(commands.kvislMoteSpor(id, q)));
    if (result.ok) setAnswer(result.data);
    else {
      setError(result.code === 'ingen_tekst' ? 'kvisl_moter.ask.noText' : 'kvisl_moter.ask.failed');
      if (result.code !== 'ingen_tekst') setQuestion(q);
    }
  };
  return (
    <section className="mt-card mt-askbox">
      <form onSubmit={(e) => { e.preventDefault(); void send(); }}>
        <input disabled={!enabled} maxLength={ASK_CHARS} placeholder={t('kvisl_moter.ask.placeholder')} value={question} onChange={(e) => setQuestion(e.target.value)} />
        <button type="submit" className="mt-button" disabled={!enabled}>{t('kvisl_moter.ask.send')}</button>
      </form>
      {asked ? <p className="mt-asked">{asked}</p> : null}
      {asked && !answer && !error ? <p className="mt-muted">{t('kvisl_moter.ask.waiting')}</p> : null}
      {answer ? (
        <div className="mt-answer">
          <p>{answer.svar}</p>
          {(answer.linjer ?? []).filter((l) => l.tid && l.kilde_segment).map((l, i) => (
            <button key={i} type="button" className="mt-time" onClick={() => onJump(l.kilde_segment!)}>{l.tid}</button>
          ))}
        </div>
      ) : null}
      {error ? <p className="mt-failure">{t(error)}</p> : null}
    </section>
  );
}
