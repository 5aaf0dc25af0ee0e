// The notes page: the list of notes on the left, the open note on the right. It saves while the
// user types, deletes a note left empty, offers undo after a delete, continues a note by
// dictation and keeps the notes in step with the account.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Settings } from 'lucide-react';
import { listen } from '../theme/ipc';
import { failureText } from '../theme/tolerant';
import { dismissNotification, notifyError, notifySuccess } from '../lib/notify';
import { copyText } from '../lib/copy';
import { Switch } from '../lib/Switch';
import {
  cardFor,
  COPIED_MS,
  editorDate,
  keepTalkingText,
  LEAVE_MS,
  MAX_NOTE_CHARS,
  neighbourOf,
  rowDate,
  SAVE_DELAY_MS,
  sortCards,
  SYNC_EVERY_MS,
  syncQuestionKey,
  withCard,
  type Notat,
  type NotatKort,
} from './notes';
import type { NotatSynkStatus as SyncStatus } from '../theme/bindings/types.gen';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';
import './notes.css';

// The open note: its stored form, the text in the editor, the text last stored, and a count of
// the user's changes (a reload replaces the text only when none came since it began).
interface Working {
  note: Notat;
  text: string;
  stored: string;
  typed: number;
}

// The delete's notice with its «Angre»; one at a time.
const deletedNotice = 'notat-slettet';

function readFlag(key: string): boolean {
  try {
    return localStorage.getItem(key) === '1';
  } catch {
    return false;
  }
}

function writeFlag(key: string): void {
  try {
    localStorage.setItem(key, '1');
  } catch {
    // Without storage the question comes back after a restart.
  }
}

export default function Notes() {
  const { t, i18n } = useTranslation();
  const [cards, setCardsState] = useState<NotatKort[] | null>(null);
  const [open, setOpenState] = useState<Working | null>(null);
  const [leaving, setLeaving] = useState<Set<string>>(new Set());
  const [sync, setSync] = useState<SyncStatus | null>(null);
  const [syncOn, setSyncOn] = useState<boolean | null>(null);
  const [asked, setAsked] = useState(() => readFlag(syncQuestionKey));
  const [copied, setCopied] = useState(false);
  const [popover, setPopover] = useState(false);

  const cardsRef = useRef<NotatKort[] | null>(null);
  const openRef = useRef<Working | null>(null);
  const saveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const editor = useRef<HTMLTextAreaElement | null>(null);
  // A new note's editor takes the focus once it is drawn: a frame may come before the render.
  const focusNext = useRef<string | null>(null);
  const pane = useRef<HTMLDivElement | null>(null);
  const alive = useRef(true);
  // Whose notes the list shows, read with it: a save and an undo carry it, so one that lands after
  // the account changed is refused instead of writing into the next account's notes.
  const owner = useRef<string | null>(null);

  const setCards = useCallback((next: NotatKort[] | null) => {
    cardsRef.current = next;
    if (alive.current) setCardsState(next);
  }, []);
  const setOpen = useCallback((next: Working | null) => {
    openRef.current = next;
    if (alive.current) setOpenState(next);
  }, []);

  const cancelSave = () => {
    if (saveTimer.current) clearTimeout(saveTimer.current);
    saveTimer.current = null;
  };

  // The save on its way, if any: a delete waits for it, or the save could land after the delete
  // and write the note back.
  const saving = useRef<Promise<boolean> | null>(null);
  const savesSettled = async () => {
    while (saving.current) await saving.current;
  };

  // Stores the open note when its text differs from the stored one.
  const save = useCallback(async (): Promise<boolean> => {
    cancelSave();
    await savesSettled();
    const w = openRef.current;
    if (!w || w.text === w.stored) return true;
    const run = store(w);
    saving.current = run;
    try {
      return await run;
    } finally {
      if (saving.current === run) saving.current = null;
    }
  }, [setCards, setOpen]);

  const store = async (w: Working): Promise<boolean> => {
    const { id } = w.note;
    const sent = w.text;
    try {
      const stored = await unwrap(commands.kvislNotatLagre(id, sent, owner.current));
      const now = openRef.current;
      if (now && now.note.id === id) {
        const typedSince = now.text !== sent;
        setOpen({ ...now, note: stored, stored: stored.tekst, text: typedSince ? now.text : stored.tekst });
        if (cardsRef.current) setCards(withCard(cardsRef.current, cardFor({ ...stored, tekst: typedSince ? now.text : stored.tekst })));
      }
      return true;
    } catch (failure) {
      // The account changed under the page: its own event brings the other owner's notes.
      if (failureText(failure) === 'annen_konto') return false;
      const key = failureText(failure) === 'for_langt' ? 'kvisl_notater.tooLong' : 'kvisl_common.saveFailed';
      notifyError(key, { id: 'notat-lagre' });
      return false;
    }
  };

  // Before another note opens: an empty note goes, any other is saved.
  const flush = useCallback(async () => {
    cancelSave();
    const w = openRef.current;
    if (!w) return;
    if (w.text.trim() === '') {
      try {
        await savesSettled();
        await unwrap(commands.kvislNotatSlett(w.note.id));
      } catch {
        // An empty note that stays is removed at the next visit.
      }
      if (cardsRef.current) setCards(cardsRef.current.filter((c) => c.id !== w.note.id));
      if (openRef.current?.note.id === w.note.id) setOpen(null);
    } else {
      await save();
    }
  }, [save, setCards, setOpen]);

  const show = useCallback(
    (note: Notat) => {
      setOpen({ note, text: note.tekst, stored: note.tekst, typed: 0 });
      requestAnimationFrame(() => {
        if (pane.current) pane.current.scrollTop = 0;
      });
    },
    [setOpen],
  );

  // Reads a note without flushing the open one.
  const read = useCallback(
    async (id: string): Promise<boolean> => {
      try {
        const note = await unwrap(commands.kvislNotatHent(id));
        if (!note) return false;
        show(note);
        return true;
      } catch {
        return false;
      }
    },
    [show],
  );

  const openNote = useCallback(
    async (id: string) => {
      if (openRef.current?.note.id === id) return;
      await flush();
      await read(id);
    },
    [flush, read],
  );

  const reload = useCallback(async () => {
    let list: NotatKort[];
    try {
      // The owner before and after the list: a list read across an account change is read again.
      let before = await unwrap(commands.kvislNotatEier());
      for (;;) {
        list = sortCards(await unwrap(commands.kvislNotatListe()));
        const after = await unwrap(commands.kvislNotatEier());
        if (after === before) break;
        before = after;
      }
      owner.current = before;
    } catch {
      if (cardsRef.current === null) setCards([]);
      return;
    }
    const w = openRef.current;
    if (w && w.text !== w.stored) {
      setCards(withCard(list, cardFor({ ...w.note, tekst: w.text })));
      return;
    }
    setCards(list);
    if (w && list.some((c) => c.id === w.note.id)) {
      const typed = w.typed;
      try {
        const note = await unwrap(commands.kvislNotatHent(w.note.id));
        const now = openRef.current;
        if (note && now && now.note.id === note.id && now.typed === typed && now.text === now.stored)
          setOpen({ ...now, note, text: note.tekst, stored: note.tekst });
      } catch {
        // The text shown stays.
      }
      return;
    }
    setOpen(null);
    if (list.length > 0) await read(list[0].id);
  }, [read, setCards, setOpen]);

  const readStatus = useCallback(async () => {
    try {
      const status = await commands.kvislNotatSynkStatus();
      if (!alive.current) return;
      setSync(status);
      setSyncOn(status.pa);
    } catch {
      // The switch keeps what it showed.
    }
  }, []);

  const runSync = useCallback(async () => {
    try {
      if (await commands.kvislNotatSynk()) await reload();
    } catch {
      // A sync that fails is tried again at the next cause.
    }
    await readStatus();
  }, [reload, readStatus]);

  // Start, the focus and the period, the sync's event, the account change, and leaving.
  useEffect(() => {
    alive.current = true;
    void (async () => {
      await reload();
      await readStatus();
      await runSync();
    })();
    const onFocus = () => void runSync();
    window.addEventListener('focus', onFocus);
    const timer = setInterval(() => {
      if (document.visibilityState === 'visible') void runSync();
    }, SYNC_EVERY_MS);
    const offNotes = listen('kvisl-notater', () => {
      void reload();
      void readStatus();
    });
    const offAccount = listen('kvisl-konto-endret', () => {
      cancelSave();
      // «Angre» belongs to the account that deleted the note.
      dismissNotification(deletedNotice);
      setOpen(null);
      void reload();
      void readStatus();
    });
    return () => {
      window.removeEventListener('focus', onFocus);
      clearInterval(timer);
      offNotes();
      offAccount();
      void flush();
      alive.current = false;
    };
    // Once per visit of the page.
  }, []);

  const change = (text: string) => {
    const w = openRef.current;
    if (!w) return;
    const kept = text.length > MAX_NOTE_CHARS ? text.slice(0, MAX_NOTE_CHARS) : text;
    setOpen({ ...w, text: kept, typed: w.typed + 1 });
    if (cardsRef.current) setCards(withCard(cardsRef.current, cardFor({ ...w.note, tekst: kept })));
    cancelSave();
    saveTimer.current = setTimeout(() => void save(), SAVE_DELAY_MS);
  };

  const newNote = async () => {
    await flush();
    try {
      const note = await unwrap(commands.kvislNotatNy());
      setCards(withCard(cardsRef.current ?? [], cardFor(note)));
      focusNext.current = note.id;
      show(note);
    } catch {
      notifyError('kvisl_common.saveFailed');
    }
  };

  const restore = async (deleted: Notat, from: string | null) => {
    try {
      const note = await unwrap(commands.kvislNotatAngre(deleted, from));
      await flush();
      setCards(withCard(cardsRef.current ?? [], cardFor(note)));
      show(note);
    } catch {
      notifyError('kvisl_common.saveFailed');
    }
  };

  const remove = async () => {
    const w = openRef.current;
    if (!w) return;
    if (w.text.trim() !== '') await save();
    cancelSave();
    await savesSettled();
    const id = w.note.id;
    const next = neighbourOf(cardsRef.current ?? [], id);
    let deleted: Notat | null;
    try {
      deleted = await unwrap(commands.kvislNotatSlett(id));
    } catch {
      notifyError('kvisl_common.saveFailed');
      return;
    }
    setOpen(null);
    setLeaving((s) => new Set(s).add(id));
    await new Promise((r) => setTimeout(r, LEAVE_MS));
    setLeaving((s) => {
      const out = new Set(s);
      out.delete(id);
      return out;
    });
    if (cardsRef.current) setCards(cardsRef.current.filter((c) => c.id !== id));
    if (next && !openRef.current) await read(next);
    if (deleted) {
      const note = deleted;
      const from = owner.current;
      notifySuccess('kvisl_notater.deleted', {
        id: deletedNotice,
        action: { label: t('kvisl_common.undo'), onClick: () => void restore(note, from) },
      });
    }
  };

  const copy = async () => {
    const w = openRef.current;
    if (!w) return;
    if (await copyText(w.text)) {
      setCopied(true);
      setTimeout(() => alive.current && setCopied(false), COPIED_MS);
    } else {
      notifyError('kvisl_common.copyFailed');
    }
  };

  const keepTalking = async () => {
    const w = openRef.current;
    if (!w) return;
    const text = keepTalkingText(w.text);
    if (text !== w.text) change(text);
    const field = editor.current;
    if (field) {
      field.focus();
      field.setSelectionRange(text.length, text.length);
      requestAnimationFrame(() => {
        if (pane.current) pane.current.scrollTop = pane.current.scrollHeight;
      });
    }
    try {
      await commands.kvislNotatDikter();
    } catch (failure) {
      console.error('Could not start the dictation into the note:', failure);
    }
  };

  const setSyncSwitch = async (on: boolean) => {
    setSyncOn(on);
    let stored = false;
    try {
      stored = await commands.kvislNotatSettSynk(on);
    } catch {
      stored = false;
    }
    if (!stored) {
      setSyncOn(!on);
      notifyError('kvisl_notater.sync.failed');
      return false;
    }
    setSync((s) => (s ? { ...s, pa: on } : s));
    return true;
  };

  const answerQuestion = async (yes: boolean) => {
    if (yes && !(await setSyncSwitch(true))) return;
    writeFlag(syncQuestionKey);
    setAsked(true);
  };

  useEffect(() => {
    if (!open || focusNext.current !== open.note.id || !editor.current) return;
    focusNext.current = null;
    editor.current.focus();
  }, [open?.note.id]);

  // The editor grows with its text.
  useEffect(() => {
    const field = editor.current;
    if (!field) return;
    field.style.height = 'auto';
    field.style.height = field.scrollHeight + 'px';
  }, [open?.text, open?.note.id]);

  const now = new Date();
  const language = i18n.language || 'nb';
  const signedIn = sync?.innlogget === true;
  const showQuestion = signedIn && syncOn === false && !asked && (cards?.length ?? 0) > 0;

  return (
    <section className="m-page n-page" data-page="notater">
      <header className="n-head">
        <h1 className="m-page-title">{t('kvisl_common.nav.notater')}</h1>
        <div className="n-head-actions">
          {signedIn && (
            <div className="n-popover-anchor">
              <button
                type="button"
                className="n-icon-button"
                aria-label={t('kvisl_notater.settings')}
                aria-expanded={popover}
                data-testid="notes-settings"
                onClick={() => setPopover((p) => !p)}
              >
                <Settings size={16} aria-hidden="true" />
              </button>
              {popover && (
                <div className="n-popover" role="dialog">
                  <label className="n-switch-row">
                    <span>
                      <span className="n-switch-title">{t('kvisl_notater.sync.title')}</span>
                      <span className="n-switch-sub">{t('kvisl_notater.sync.sub')}</span>
                    </span>
                    <Switch testId="notes-sync-switch" checked={syncOn === true} onChange={(on) => void setSyncSwitch(on)} />
                  </label>
                </div>
              )}
            </div>
          )}
          <button type="button" className="n-button n-button-accent" data-testid="notes-new" onClick={() => void newNote()}>
            {t('kvisl_notater.new')}
          </button>
        </div>
      </header>

      {showQuestion && (
        <div className="n-question" data-testid="notes-sync-question">
          <div>
            <div className="n-question-title">{t('kvisl_notater.sync.ask')}</div>
            <div className="n-question-sub">{t('kvisl_notater.sync.askSub')}</div>
          </div>
          <div className="n-question-actions">
            <button type="button" className="n-button" onClick={() => void answerQuestion(false)}>
              {t('kvisl_notater.sync.notNow')}
            </button>
            <button type="button" className="n-button n-button-accent" onClick={() => void answerQuestion(true)}>
              {t('kvisl_notater.sync.yes')}
            </button>
          </div>
        </div>
      )}

      <div className={'n-panes' + (cards !== null && cards.length === 0 && !open ? ' n-panes-empty' : '')}>
        <nav className="n-list" aria-label={t('kvisl_common.nav.notater')} data-testid="notes-list">
          {cards === null
            ? [0, 1, 2].map((i) => <div key={i} className="n-row n-row-skeleton m-skeleton" />)
            : cards.map((card) => (
                <button
                  key={card.id}
                  type="button"
                  data-note={card.id}
                  className={
                    'n-row' + (open?.note.id === card.id ? ' n-row-open' : '') + (leaving.has(card.id) ? ' n-row-leaving' : '')
                  }
                  onClick={() => void openNote(card.id)}
                >
                  <span className="n-row-top">
                    <span className={'n-row-title' + (card.tittel ? '' : ' n-row-untitled')}>
                      {card.tittel || t('kvisl_notater.untitled')}
                    </span>
                    <span className="n-row-date">{rowDate(card.opprettet, now, language, t('kvisl_notater.yesterday'))}</span>
                  </span>
                  {card.utdrag && <span className="n-row-excerpt">{card.utdrag}</span>}
                </button>
              ))}
        </nav>

        <div className="n-editor-pane" ref={pane}>
          {open ? (
            <div className="n-editor" data-testid="notes-editor">
              <div className="n-editor-bar">
                <span className="n-editor-date">{editorDate(open.note.opprettet, now, language)}</span>
                <span className="n-editor-actions">
                  <button
                    type="button"
                    className="n-button"
                    data-testid="notes-speak"
                    onMouseDown={(e) => e.preventDefault()}
                    onClick={() => void keepTalking()}
                  >
                    {t('kvisl_notater.speak')}
                  </button>
                  <button
                    type="button"
                    className="n-button"
                    data-testid="notes-copy"
                    disabled={open.text === ''}
                    onClick={() => void copy()}
                  >
                    {copied ? t('kvisl_common.copied') : t('kvisl_common.copy')}
                  </button>
                  <button type="button" className="n-button" data-testid="notes-delete" onClick={() => void remove()}>
                    {t('kvisl_notater.delete')}
                  </button>
                </span>
              </div>
              <textarea
                ref={editor}
                className="n-text"
                data-testid="notes-text"
                value={open.text}
                maxLength={MAX_NOTE_CHARS}
                placeholder={t('kvisl_notater.placeholder')}
                aria-label={t('kvisl_notater.placeholder')}
                onChange={(e) => change(e.target.value)}
                onBlur={() => void save()}
              />
            </div>
          ) : (
            cards !== null &&
            cards.length === 0 && (
              <div className="n-empty" data-testid="notes-empty">
                <p>{t('kvisl_notater.empty')}</p>
                <button type="button" className="n-button n-button-accent" onClick={() => void newNote()}>
                  {t('kvisl_notater.new')}
                </button>
              </div>
            )
          )}
        </div>
      </div>
    </section>
  );
}
