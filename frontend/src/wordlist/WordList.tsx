// The word list page: words and names, spoken-to-written replacements and text snippets, the
// suggestions learnt from corrections, and the company's shared list.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { listen } from '../theme/ipc';
import { tolerantInvoke } from '../theme/tolerant';
import type { NewDictEntry } from '../theme/bindings/types.gen';
import { notifyError, notifySuccess } from '../lib/notify';
import { formatCount } from '../lib/format';
import { helpLink, openUrl } from '../lib/help';
import {
  change,
  COLLAPSED_WORDS,
  displayName,
  findConflict,
  introClosedKey,
  LEAVE_MS,
  matchesSearch,
  normalise,
  normaliseSnippet,
  orderWords,
  quotedSpoken,
  sameText,
  snippetLines,
  toCompany,
  toEntries,
  toSuggestions,
  withRecent,
  MAX_SNIPPET,
  MAX_TEXT,
  type CompanyList,
  type Entry,
  type Kind,
  type Suggestion,
} from './wordlist';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';
import './wordlist.css';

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
    // Without storage the card comes back after a restart.
  }
}

type FormKind = 'erstatt' | 'tekstbit';

export default function WordList() {
  const { t } = useTranslation();
  const [entries, setEntriesState] = useState<Entry[] | null>(null);
  const [suggestions, setSuggestions] = useState<Suggestion[]>([]);
  const [company, setCompany] = useState<CompanyList | null>(null);
  const [loadFailed, setLoadFailed] = useState(false);
  const [recent, setRecent] = useState<string[]>([]);
  const [leaving, setLeaving] = useState<Set<string>>(new Set());
  const [busy, setBusyState] = useState(false);
  const [search, setSearch] = useState('');
  const [showAll, setShowAll] = useState(false);
  const [field, setField] = useState('');
  const [form, setForm] = useState<FormKind | null>(null);
  const [formSpoken, setFormSpoken] = useState('');
  const [formWritten, setFormWritten] = useState('');
  const [introClosed, setIntroClosed] = useState(() => readFlag(introClosedKey));
  const [expanded, setExpanded] = useState<Set<string>>(new Set());

  const entriesRef = useRef<Entry[] | null>(null);
  const busyRef = useRef(false);
  const alive = useRef(true);
  const plusButtons = useRef<Record<FormKind, HTMLButtonElement | null>>({ erstatt: null, tekstbit: null });
  const snippetForm = useRef<HTMLDivElement | null>(null);

  const setEntries = (next: Entry[]) => {
    entriesRef.current = next;
    if (alive.current) setEntriesState(next);
  };

  // One change at a time: a second request while one runs is dropped.
  const exclusive = async (work: () => Promise<void>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusyState(true);
    try {
      await work();
    } finally {
      busyRef.current = false;
      if (alive.current) setBusyState(false);
    }
  };

  const readSuggestions = useCallback(async () => {
    const answer = await tolerantInvoke(unwrap(commands.kvislDictSuggestions()));
    if (alive.current && answer.ok) setSuggestions(toSuggestions(answer.data));
  }, []);

  const load = useCallback(async () => {
    const [list, suggested, firm] = await Promise.all([
      tolerantInvoke(commands.getKvislDictionary()),
      tolerantInvoke(unwrap(commands.kvislDictSuggestions())),
      tolerantInvoke(commands.getKvislCompanyDictionary()),
    ]);
    if (!alive.current) return;
    if (list.ok) {
      setEntries(toEntries(list.data));
      setLoadFailed(false);
    } else {
      setLoadFailed(true);
    }
    if (suggested.ok) setSuggestions(toSuggestions(suggested.data));
    setCompany(firm.ok ? toCompany(firm.data) : null);
  }, []);

  const syncAndLoad = useCallback(async () => {
    await load();
    const [list, firm] = await Promise.all([
      tolerantInvoke(commands.kvislOrdlisteSynk()),
      tolerantInvoke(commands.kvislBedriftOrdlisteOppdater()),
    ]);
    if ((list.ok && list.data === true) || (firm.ok && firm.data === true)) await load();
  }, [load]);

  useEffect(() => {
    alive.current = true;
    void syncAndLoad();
    const onFocus = () => void syncAndLoad();
    window.addEventListener('focus', onFocus);
    const offAccount = listen('kvisl-konto-endret', () => void load());
    return () => {
      alive.current = false;
      window.removeEventListener('focus', onFocus);
      offAccount();
    };
  }, [load, syncAndLoad]);

  const exists = (entry: Entry) => {
    notifyError('kvisl_settings.ordliste.exists', { values: { word: displayName(entry) } });
    if (entry.kind === 'ord') setRecent((r) => withRecent(r, entry.written));
  };

  const add = async (entry: NewDictEntry) =>
    change(unwrap(commands.kvislDictAdd(entry)));

  // The top field, or a suggestion chip.
  const addWord = (text: string, suggestion?: Suggestion) =>
    exclusive(async () => {
      const word = normalise(text);
      if (!word) return;
      const list = entriesRef.current ?? [];
      const conflict =
        suggestion?.kind === 'erstatt'
          ? findConflict(list, 'erstatt', word, suggestion.spoken[0] ?? null)
          : (list.find((e) => sameText(e.written, word)) ?? null);
      const dropChip = () => suggestion && setSuggestions((s) => s.filter((x) => x !== suggestion));
      if (conflict) {
        exists(conflict);
        dropChip();
        if (!suggestion) setField('');
        return;
      }
      const outcome = suggestion
        ? await add({ kind: suggestion.kind, written: word, spoken: suggestion.spoken, source: 'rettet' })
        : await add({ kind: 'ord', written: word, spoken: [] });
      if (outcome !== 'saved') {
        notifyError('kvisl_common.saveFailed');
        return;
      }
      notifySuccess('kvisl_settings.ordliste.added', { values: { word } });
      if (!suggestion || suggestion.kind === 'ord') setRecent((r) => withRecent(r, word));
      dropChip();
      if (!suggestion) setField('');
      await load();
    });

  const closeForm = (kind: FormKind) => {
    setForm(null);
    setFormSpoken('');
    setFormWritten('');
    requestAnimationFrame(() => plusButtons.current[kind]?.focus());
  };

  const openForm = (kind: FormKind, scroll = false) => {
    setForm(kind);
    setFormSpoken('');
    setFormWritten('');
    if (scroll) requestAnimationFrame(() => snippetForm.current?.scrollIntoView({ block: 'center' }));
  };

  const addFromForm = (kind: FormKind) =>
    exclusive(async () => {
      const spoken = normalise(formSpoken);
      const written = kind === 'tekstbit' ? normaliseSnippet(formWritten) : normalise(formWritten);
      if (!spoken || !written) return;
      const conflict = findConflict(entriesRef.current ?? [], kind, written, spoken);
      if (conflict) {
        exists(conflict);
        closeForm(kind);
        return;
      }
      if ((await add({ kind, written, spoken: [spoken] })) !== 'saved') {
        notifyError('kvisl_common.saveFailed');
        return;
      }
      notifySuccess('kvisl_settings.ordliste.added', { values: { word: kind === 'tekstbit' ? spoken : written } });
      await load();
      closeForm(kind);
    });

  const dismiss = (s: Suggestion) =>
    exclusive(async () => {
      setSuggestions((list) => list.filter((x) => x !== s));
      const answer = await tolerantInvoke(unwrap(commands.kvislDictSuggestionDismiss(s.word, s.spoken[0] ?? null)));
      if (!answer.ok) {
        notifyError('kvisl_common.saveFailed');
        await readSuggestions();
      }
    });

  const undoRemove = (entry: Entry) =>
    exclusive(async () => {
      const answer = await tolerantInvoke(commands.getKvislDictionary());
      const list = answer.ok ? toEntries(answer.data) : (entriesRef.current ?? []);
      const same = list.find((e) => sameText(e.written, entry.written));
      if (same) {
        exists(same);
        return;
      }
      const outcome = await add({
        kind: entry.kind,
        written: entry.written,
        spoken: entry.spoken,
        ...(entry.fromCorrection ? { source: 'rettet' as const } : {}),
      });
      if (outcome !== 'saved') {
        notifyError('kvisl_common.saveFailed');
        return;
      }
      if (entry.kind === 'ord') setRecent((r) => withRecent(r, entry.written));
      await load();
    });

  const remove = (entry: Entry) =>
    exclusive(async () => {
      const name = displayName(entry);
      if ((await change(unwrap(commands.kvislDictRemove(entry.id)))) !== 'saved') {
        notifyError('kvisl_settings.ordliste.removeFailed', { values: { word: name } });
        return;
      }
      setLeaving((s) => new Set(s).add(entry.id));
      await new Promise((r) => setTimeout(r, LEAVE_MS));
      if (!alive.current) return;
      setLeaving((s) => {
        const out = new Set(s);
        out.delete(entry.id);
        return out;
      });
      const rest = (entriesRef.current ?? []).filter((e) => e.id !== entry.id);
      setEntries(rest);
      const shared = rest.some((e) => sameText(e.written, entry.written));
      notifySuccess('kvisl_settings.ordliste.removed', {
        values: { word: name },
        action: shared ? undefined : { label: t('kvisl_common.undo'), onClick: () => void undoRemove(entry) },
      });
    });

  const closeIntro = () => {
    writeFlag(introClosedKey);
    setIntroClosed(true);
  };

  const all = entries ?? [];
  const words = orderWords(
    all.filter((e) => e.kind === 'ord'),
    recent,
  );
  const replacements = all.filter((e) => e.kind === 'erstatt');
  const snippets = all.filter((e) => e.kind === 'tekstbit');
  const searching = normalise(search) !== '';
  const shownWords = searching
    ? words.filter((w) => matchesSearch(w, search))
    : showAll || words.length <= COLLAPSED_WORDS
      ? words
      : words.slice(0, COLLAPSED_WORDS);
  const newest = recent[0];

  const wordTip = (w: Entry) => (w.fromCorrection ? `${w.written} · ${t('kvisl_settings.ordliste.fromFix')}` : w.written);

  const removeButton = (e: Entry) => (
    <button
      type="button"
      className="w-remove"
      aria-label={`${t('kvisl_settings.ordliste.remove')} ${displayName(e)}`}
      title={t('kvisl_settings.ordliste.remove')}
      disabled={busy}
      onClick={() => void remove(e)}
    >
      ×
    </button>
  );

  const snippetText = (e: Entry, interactive: boolean): ReactNode => {
    const lines = snippetLines(e.written);
    if (lines.length <= 1) return <span className="w-written">{e.written}</span>;
    if (interactive && expanded.has(e.id))
      return (
        <button type="button" className="w-written w-snippet-full" onClick={() => setExpanded((s) => toggled(s, e.id))}>
          {e.written}
        </button>
      );
    const first = (
      <>
        {lines[0]} <span className="w-more">{t('kvisl_settings.ordliste.moreLines', { count: lines.length - 1 })}</span>
      </>
    );
    return interactive ? (
      <button type="button" className="w-written w-snippet-short" onClick={() => setExpanded((s) => toggled(s, e.id))}>
        {first}
      </button>
    ) : (
      <span className="w-written">{first}</span>
    );
  };

  const formFor = (kind: FormKind) => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        closeForm(kind);
      }
    };
    const ready = normalise(formSpoken) !== '' && formWritten.trim() !== '';
    return (
      <div className="w-form" ref={kind === 'tekstbit' ? snippetForm : undefined} onKeyDown={onKey} data-testid={`form-${kind}`}>
        <label className="w-label">
          {t(kind === 'erstatt' ? 'kvisl_settings.ordliste.replSpoken' : 'kvisl_settings.ordliste.snippetName')}
          <input
            className="w-input"
            value={formSpoken}
            maxLength={MAX_TEXT * 4}
            autoFocus
            onChange={(e) => setFormSpoken(e.target.value)}
          />
        </label>
        <label className="w-label">
          {t(kind === 'erstatt' ? 'kvisl_settings.ordliste.replWritten' : 'kvisl_settings.ordliste.snippetText')}
          {kind === 'tekstbit' ? (
            <textarea
              className="w-input w-textarea"
              rows={3}
              value={formWritten}
              onChange={(e) => setFormWritten(e.target.value.slice(0, MAX_SNIPPET * 4))}
            />
          ) : (
            <input className="w-input" value={formWritten} maxLength={MAX_TEXT * 4} onChange={(e) => setFormWritten(e.target.value)} />
          )}
        </label>
        <div className="w-form-actions">
          <button type="button" className="w-button" onClick={() => closeForm(kind)}>
            {t('kvisl_common.cancel')}
          </button>
          <button type="button" className="w-button w-button-accent" disabled={!ready || busy} onClick={() => void addFromForm(kind)}>
            {t('kvisl_settings.ordliste.add')}
          </button>
        </div>
      </div>
    );
  };

  const sectionHead = (kind: FormKind, title: string, count: number) => (
    <div className="w-section-head">
      <h2 className="w-section-title">
        {title} <span className="w-count">{count}</span>
      </h2>
      <button
        type="button"
        className="w-plus"
        ref={(b) => {
          plusButtons.current[kind] = b;
        }}
        aria-label={t(kind === 'erstatt' ? 'kvisl_settings.ordliste.newRepl' : 'kvisl_settings.ordliste.newSnippet')}
        aria-expanded={form === kind}
        data-testid={`plus-${kind}`}
        onClick={() => (form === kind ? closeForm(kind) : openForm(kind))}
      >
        {form === kind ? '−' : '+'}
      </button>
    </div>
  );

  return (
    <section className="m-page w-page" data-page="ordliste">
      <h1 className="m-page-title">{t('kvisl_common.nav.ordliste')}</h1>
      <p className="w-lead">{t('kvisl_settings.ordliste.lead')}</p>

      {loadFailed && (
        <div className="w-card w-failed" data-testid="wordlist-failed">
          <span>{t('kvisl_settings.ordliste.loadFailed')}</span>
          <span className="w-failed-actions">
            <button type="button" className="w-link" onClick={() => void openUrl(helpLink('feil'))}>
              {t('kvisl_hjelp.seHjelp')}
            </button>
            <button type="button" className="w-button" onClick={() => void load()}>
              {t('kvisl_common.retry')}
            </button>
          </span>
        </div>
      )}

      <div className="w-card">
        <form
          className="w-add"
          onSubmit={(e) => {
            e.preventDefault();
            void addWord(field);
          }}
        >
          <input
            className="w-input w-add-input"
            value={field}
            maxLength={MAX_TEXT * 4}
            placeholder={t('kvisl_settings.ordliste.addPlaceholder')}
            aria-label={t('kvisl_settings.ordliste.addPlaceholder')}
            data-testid="word-field"
            onChange={(e) => setField(e.target.value)}
          />
          <button type="submit" className="w-button w-button-accent" disabled={busy || normalise(field) === ''} data-testid="word-add">
            {t('kvisl_settings.ordliste.add')}
          </button>
        </form>

        {suggestions.length > 0 && (
          <div className="w-suggestions" data-testid="suggestions">
            <div className="w-suggestions-title">{t('kvisl_settings.ordliste.suggestions')}</div>
            <div className="w-chips">
              {suggestions.map((s) => {
                const values = { word: s.word, spoken: s.spoken[0] ?? '', count: s.times, n: formatCount(s.times) };
                const label = t(
                  s.kind === 'erstatt' ? 'kvisl_settings.ordliste.suggestionReplace' : 'kvisl_settings.ordliste.suggestionWord',
                  values,
                );
                return (
                  <span key={`${s.kind}:${s.spoken[0] ?? ''}>${s.word}`} className="w-chip" data-word={s.word} dir="auto">
                    <button type="button" className="w-chip-add" title={label} aria-label={label} disabled={busy} onClick={() => void addWord(s.word, s)}>
                      {s.kind === 'erstatt' && s.spoken[0] ? (
                        <>
                          «<bdi>{s.spoken[0]}</bdi>» → <bdi>{s.word}</bdi>
                        </>
                      ) : (
                        s.word
                      )}{' '}
                      <span className="w-chip-plus">+</span>
                    </button>
                    <button
                      type="button"
                      className="w-chip-dismiss"
                      aria-label={t('kvisl_settings.ordliste.suggestionDismiss', values)}
                      title={t('kvisl_settings.ordliste.suggestionDismiss', values)}
                      disabled={busy}
                      onClick={() => void dismiss(s)}
                    >
                      ×
                    </button>
                  </span>
                );
              })}
            </div>
          </div>
        )}

        <div className="w-section" data-testid="words">
          <div className="w-section-head">
            <h2 className="w-section-title">
              {t('kvisl_settings.ordliste.words')} <span className="w-count">{words.length}</span>
            </h2>
            {words.length > COLLAPSED_WORDS && (
              <input
                className="w-input w-search"
                type="search"
                value={search}
                placeholder={t('kvisl_settings.ordliste.search')}
                aria-label={t('kvisl_settings.ordliste.search')}
                data-testid="word-search"
                onChange={(e) => setSearch(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === 'Escape') {
                    e.preventDefault();
                    setSearch('');
                  }
                }}
              />
            )}
          </div>
          {entries === null ? (
            <div className="w-words">
              {[0, 1, 2, 3].map((i) => (
                <span key={i} className="w-word-skeleton m-skeleton" />
              ))}
            </div>
          ) : words.length === 0 ? (
            <p className="w-empty">{t('kvisl_settings.ordliste.emptyWords')}</p>
          ) : shownWords.length === 0 ? (
            <p className="w-empty">{t('kvisl_settings.ordliste.noMatch')}</p>
          ) : (
            <ul className="w-words">
              {shownWords.map((w) => (
                <li
                  key={w.id}
                  className={
                    'w-word' +
                    (leaving.has(w.id) ? ' w-leaving' : '') +
                    (newest && sameText(newest, w.written) ? ' w-arrived' : '') +
                    (w.fromCorrection ? ' w-word-fix' : '')
                  }
                  title={wordTip(w)}
                  data-word={w.written}
                  dir="auto"
                >
                  <span className="w-word-text">{w.written}</span>
                  {removeButton(w)}
                </li>
              ))}
            </ul>
          )}
          {!searching && words.length > COLLAPSED_WORDS && (
            <button type="button" className="w-link w-toggle" data-testid="word-toggle" onClick={() => setShowAll((v) => !v)}>
              {showAll ? t('kvisl_settings.ordliste.showFewer') : t('kvisl_settings.ordliste.showAll', { count: words.length })}
            </button>
          )}
        </div>
      </div>

      <div className="w-card w-section" data-testid="replacements">
        {sectionHead('erstatt', t('kvisl_settings.ordliste.replacements'), replacements.length)}
        <p className="w-section-sub">{t('kvisl_settings.ordliste.replSub')}</p>
        {form === 'erstatt' && formFor('erstatt')}
        {entries !== null && replacements.length === 0 && form !== 'erstatt' && (
          <p className="w-empty">{t('kvisl_settings.ordliste.emptyRepl')}</p>
        )}
        <ul className="w-rows">
          {replacements.map((e) => (
            <li key={e.id} className={'w-row' + (leaving.has(e.id) ? ' w-leaving' : '')} data-written={e.written}>
              <span className="w-spoken">{quotedSpoken(e.spoken)}</span>
              <span className="w-arrow">→</span>
              <span className="w-written">{e.written}</span>
              {removeButton(e)}
            </li>
          ))}
        </ul>
      </div>

      {entries !== null && snippets.length === 0 && !introClosed && (
        <div className="w-card w-intro" data-testid="snippet-intro">
          <div className="w-intro-picture" aria-hidden="true">
            <span className="w-intro-bubble">«min hilsen»</span>
            <span className="w-intro-arrow">↓</span>
            <span className="w-intro-page" />
          </div>
          <div className="w-intro-text">
            <div className="w-intro-title">{t('kvisl_settings.ordliste.intro.title')}</div>
            <p className="w-intro-body">{t('kvisl_settings.ordliste.intro.body')}</p>
            <ul className="w-intro-examples">
              {(['epost', 'hilsen', 'adresse'] as const).map((k) => (
                <li key={k}>
                  <span className="w-spoken">«{t(`kvisl_settings.ordliste.intro.${k}Said`)}»</span>
                  <span className="w-arrow">→</span>
                  <span className="w-written">{t(`kvisl_settings.ordliste.intro.${k}Text`)}</span>
                </li>
              ))}
            </ul>
            <button type="button" className="w-button w-button-accent" onClick={() => openForm('tekstbit', true)}>
              {t('kvisl_settings.ordliste.newSnippet')}
            </button>
          </div>
          <button type="button" className="w-intro-close" aria-label={t('kvisl_common.close')} onClick={closeIntro}>
            ×
          </button>
        </div>
      )}

      <div className="w-card w-section" data-testid="snippets">
        {sectionHead('tekstbit', t('kvisl_settings.ordliste.snippets'), snippets.length)}
        <p className="w-section-sub">{t('kvisl_settings.ordliste.snippetSub')}</p>
        {form === 'tekstbit' && formFor('tekstbit')}
        {entries !== null && snippets.length === 0 && form !== 'tekstbit' && (
          <p className="w-empty">{t('kvisl_settings.ordliste.emptySnippets')}</p>
        )}
        <ul className="w-rows">
          {snippets.map((e) => (
            <li key={e.id} className={'w-row' + (leaving.has(e.id) ? ' w-leaving' : '')} data-written={e.written}>
              <span className="w-spoken">{quotedSpoken(e.spoken)}</span>
              <span className="w-arrow">→</span>
              {snippetText(e, true)}
              {removeButton(e)}
            </li>
          ))}
        </ul>
      </div>

      {company && (
        <div className="w-card w-section" data-testid="company">
          <h2 className="w-section-title">
            {t('kvisl_settings.ordliste.company', { count: company.rows.length, firma: company.firma })}
          </h2>
          <ul className="w-words">
            {company.rows
              .filter((e) => e.kind === 'ord')
              .map((e, i) => (
                <li key={e.id || `o${i}`} className="w-word w-word-company" dir="auto">
                  <span className="w-word-text">{e.written}</span>
                </li>
              ))}
          </ul>
          <ul className="w-rows">
            {company.rows
              .filter((e) => e.kind !== 'ord')
              .map((e, i) => (
                <li key={e.id || `r${i}`} className="w-row">
                  <span className="w-spoken">{quotedSpoken(e.spoken)}</span>
                  <span className="w-arrow">→</span>
                  {snippetText(e, false)}
                </li>
              ))}
          </ul>
        </div>
      )}
    </section>
  );
}

function toggled(set: Set<string>, id: string): Set<string> {
  const out = new Set(set);
  if (out.has(id)) out.delete(id);
  else out.add(id);
  return out;
}
