// The chat panel over all meetings: the conversation of the page's chat store, its sources, the
// errors with their way forward, and the starters of an empty conversation.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { X } from 'lucide-react';
import { createPortal } from 'react-dom';
import { openSettingsSection } from '../main/routes';
import { localeFor } from '../lib/format';
import { answerBlocks, RETRY_CODES } from './chat';
import { useChatStore, watchAccountForChat } from './chatStore';
import type { ChatMelding, Kilde } from './types';

export const FIELD_MAX_PX = 140;

function sourceDate(dato: string, locale: string, now: Date): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(dato);
  if (!m) return dato;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  const options: Intl.DateTimeFormatOptions = { day: 'numeric', month: 'short' };
  if (d.getFullYear() !== now.getFullYear()) options.year = 'numeric';
  return new Intl.DateTimeFormat(locale, options).format(d);
}

function Answer({ text }: { text: string }) {
  return (
    <>
      {answerBlocks(text).map((b, i) =>
        b.kind === 'p' ? <p key={i}>{b.text}</p> : <ul key={i}>{b.items.map((item, j) => <li key={j}>{item}</li>)}</ul>,
      )}
    </>
  );
}

function Message({ m, last, now, onSource, onRetry }: { m: ChatMelding; last: boolean; now: Date; onSource: (k: Kilde) => void; onRetry: (id: number) => void }) {
  const { t, i18n } = useTranslation();
  const locale = localeFor(i18n.language);
  if (m.rolle === 'bruker') {
    return <div className="mt-msg mt-msg-user" data-rolle="bruker"><span className="mt-msg-who">{t('kvisl_moter.chat.you')}</span><p>{m.tekst}</p></div>;
  }
  if (m.rolle === 'feil') {
    const code = m.feil ?? 'feil';
    const text = t(`kvisl_moter.chat.feil.${code}`, { defaultValue: t('kvisl_moter.chat.feil.feil') });
    return (
      <div className="mt-msg mt-msg-error" data-rolle="feil" data-code={code}>
        <p>{text}</p>
        {last && code === 'krever_sky' ? <button type="button" className="mt-button" onClick={() => openSettingsSection('personvern')}>{t('kvisl_moter.chat.feil.krever_skyKnapp')}</button> : null}
        {last && code === 'konto' ? <button type="button" className="mt-button" onClick={() => openSettingsSection('konto')}>{t('kvisl_moter.chat.feil.kontoKnapp')}</button> : null}
        {last && RETRY_CODES.has(code) ? <button type="button" className="mt-button" onClick={() => onRetry(m.id)}>{t('kvisl_moter.chat.retry')}</button> : null}
      </div>
    );
  }
  return (
    <div className="mt-msg mt-msg-answer" data-rolle="assistent">
      <span className="mt-msg-who">{t('kvisl_moter.chat.kvisla')}</span>
      {m.feil === 'ingen_treff' ? <p>{t('kvisl_moter.chat.feil.ingen_treff')}</p> : <Answer text={m.tekst} />}
      {m.kilder?.length ? (
        <div className="mt-sources">
          <span className="mt-muted">{t('kvisl_moter.chat.sources')}</span>
          {m.kilder.map((k) => (
            <button key={k.id} type="button" className="mt-source" data-source={k.id} title={t('kvisl_moter.chat.openSource')} onClick={() => onSource(k)}>
              {k.tittel} · {sourceDate(k.dato, locale, now)}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}

export function ChatPanel({ now, onClose, onOpenMeeting }: { now: Date; onClose: () => void; onOpenMeeting: (id: string) => void }) {
  const { t } = useTranslation();
  const { messages, venter, send, retry, clear } = useChatStore();
  const [text, setText] = useState('');
  const field = useRef<HTMLTextAreaElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const log = useRef<HTMLDivElement>(null);

  useEffect(() => {
    watchAccountForChat();
    field.current?.focus();
  }, []);
  useEffect(() => {
    log.current?.scrollTo?.({ top: log.current.scrollHeight });
  }, [messages.length, venter]);
  useEffect(() => {
    const el = field.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(FIELD_MAX_PX, el.scrollHeight)}px`;
  }, [text]);

  const submit = (q: string) => {
    if (!q.trim() || venter) return;
    setText('');
    void send(q);
  };
  const keys = (e: React.KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      onClose();
    } else if (e.key === 'Tab') {
      const items = [...(panel.current?.querySelectorAll<HTMLElement>('button:not([disabled]), textarea') ?? [])];
      if (items.length === 0) return;
      const at = items.indexOf(document.activeElement as HTMLElement);
      e.preventDefault();
      items[(at + (e.shiftKey ? items.length - 1 : 1)) % items.length].focus();
    }
  };
  return createPortal(
    <div className="mt-modal" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="mt-chat" role="dialog" aria-modal="true" aria-label={t('kvisl_moter.chat.title')} ref={panel} onKeyDown={keys} data-testid="chat">
        <header className="mt-chat-head">
          <strong>{t('kvisl_moter.chat.title')}</strong>
          <span>
            {messages.length ? <button type="button" className="mt-link" onClick={clear}>{t('kvisl_moter.chat.clear')}</button> : null}
            <button type="button" className="mt-icon-button" aria-label={t('kvisl_moter.chat.close')} onClick={onClose}><X size={16} /></button>
          </span>
        </header>
        <div className="mt-chat-log" ref={log} aria-live="polite">
          {messages.length === 0 ? (
            <div className="mt-starters">
              <span className="mt-muted">{t('kvisl_moter.chat.suggestions')}</span>
              <button type="button" className="mt-chip-button" onClick={() => {
                const fill = t('kvisl_moter.chat.forslag.sistFyll');
                setText(fill);
                requestAnimationFrame(() => {
                  field.current?.focus();
                  field.current?.setSelectionRange(fill.length, fill.length);
                });
              }}>{t('kvisl_moter.chat.forslag.sist')}</button>
              <button type="button" className="mt-chip-button" onClick={() => submit(t('kvisl_moter.chat.forslag.oppgaver'))}>{t('kvisl_moter.chat.forslag.oppgaver')}</button>
              <button type="button" className="mt-chip-button" onClick={() => submit(t('kvisl_moter.chat.forslag.pris'))}>{t('kvisl_moter.chat.forslag.pris')}</button>
            </div>
          ) : (
            messages.map((m, i) => (
              <Message key={m.id} m={m} last={i === messages.length - 1} now={now} onRetry={(id) => void retry(id)} onSource={(k) => { onClose(); onOpenMeeting(k.id); }} />
            ))
          )}
          {venter ? <p className="mt-muted mt-thinking" data-testid="chat-waiting">{t('kvisl_moter.chat.thinking')}</p> : null}
        </div>
        <form className="mt-chat-form" onSubmit={(e) => { e.preventDefault(); submit(text); }}>
          <textarea
            ref={field}
            rows={1}
            data-testid="chat-field"
            placeholder={messages.length ? t('kvisl_moter.chat.followUp') : t('kvisl_moter.chat.bar')}
            aria-label={t('kvisl_moter.chat.title')}
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
                e.preventDefault();
                submit(text);
              }
            }}
          />
          <button type="submit" className="mt-button mt-button-accent" disabled={venter || !text.trim()}>{t('kvisl_moter.chat.send')}</button>
        </form>
      </div>
    </div>,
    document.body,
  );
}
