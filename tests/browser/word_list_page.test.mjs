// The word list page against the real back end: the text rules and the conflict rule as stored,
// the cut snippet, the undo that a shared written form withholds, the collapsed words and their
// search, one entry for a double click, and suggestions from corrections seeded in history.db.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { hasChromium, invoke, startKvisla, until } from './lib/kvisla.mjs';
import { env, fixedNow, owner, sql } from './lib/history_seed.mjs';

const q = (s) => `'${s.replace(/'/g, "''")}'`;
const dictionary = async (k) => (await invoke(k.page, 'get_kvisl_dictionary')).ok;
const written = async (k, kind) => (await dictionary(k)).filter((e) => e.kind === kind).map((e) => e.written);
const shownWords = (page) => page.$$eval('[data-testid="words"] .w-word', (w) => w.map((x) => x.getAttribute('data-word')));
const toast = (page, text) => page.waitForSelector(`[data-sonner-toast] >> text=${text}`);
// Toasts left from earlier steps are let run out.
const toastsGone = (k) => k.waitFor('the toasts gone', async () => (await k.page.$$('[data-sonner-toast]')).length === 0);

async function openPage(k) {
  await k.page.reload();
  await k.page.click('.m-nav-item[data-route="ordliste"]');
  await k.page.waitForSelector('[data-testid="words"] .w-empty, [data-testid="words"] .w-word');
}

async function addWord(k, text) {
  await k.page.fill('[data-testid="word-field"]', text);
  await k.page.click('[data-testid="word-add"]');
}

test('the word list page keeps its rules against the real store', { timeout: 180_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ t, env: env() });
  try {
    const page = k.page;
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.waitForSelector('.m-nav-item');
    await openPage(k);
    await page.waitForSelector('[data-testid="snippet-intro"]');
    await page.mouse.move(0, 0);
    await k.screenshot('wordlist-empty');

    // Blanks collapse; the same word in other letters only notifies and comes first.
    await addWord(k, ' Vestland  fylke ');
    await toast(page, '«Vestland fylke» er lagt til');
    assert.deepEqual(await written(k, 'ord'), ['Vestland fylke']);
    await addWord(k, 'Lofoten');
    await until(t, 'Lofoten first', async () => (await shownWords(page))[0] === 'Lofoten');
    await addWord(k, 'vestland FYLKE');
    await toast(page, '«Vestland fylke» finnes allerede i ordlisten');
    await until(t, 'Vestland fylke first', async () => (await shownWords(page))[0] === 'Vestland fylke');
    assert.deepEqual((await written(k, 'ord')).sort(), ['Lofoten', 'Vestland fylke']);
    assert.equal(await page.inputValue('[data-testid="word-field"]'), '');

    // A replacement whose spoken form another holds is refused by that one's written form.
    const replacement = async (spoken, text) => {
      await page.click('[data-testid="plus-erstatt"]');
      await page.fill('[data-testid="form-erstatt"] input >> nth=0', spoken);
      await page.fill('[data-testid="form-erstatt"] input >> nth=1', text);
      await page.click('[data-testid="form-erstatt"] button >> text=Legg til');
    };
    await replacement('open ai', 'OpenAI');
    await toast(page, '«OpenAI» er lagt til');
    await replacement('Open  AI', 'Open AI Inc');
    await toast(page, '«OpenAI» finnes allerede i ordlisten');
    assert.deepEqual(await written(k, 'erstatt'), ['OpenAI']);

    // A snippet's text is kept to 2,000 characters.
    await page.click('[data-testid="plus-tekstbit"]');
    await page.fill('[data-testid="form-tekstbit"] input', 'min hilsen');
    // 2,500 characters over many lines, the 2,000th not a blank.
    const long = Array.from({ length: 120 }, (_, i) => `Linje ${String(i + 1).padStart(3, '0')} av hilsenen`).join('\n').slice(0, 2500);
    assert.equal(long.length, 2500);
    assert.match(long[1999], /\S/);
    await page.fill('[data-testid="form-tekstbit"] textarea', '  ' + long);
    await page.click('[data-testid="form-tekstbit"] button >> text=Legg til');
    await toast(page, '«min hilsen» er lagt til');
    const snippet = (await dictionary(k)).find((e) => e.kind === 'tekstbit');
    assert.deepEqual(snippet.spoken, ['min hilsen']);
    assert.equal(snippet.written, long.slice(0, 2000));

    // A word that a replacement also writes is removed without undo.
    await invoke(page, 'kvisl_dict_add', { entry: { kind: 'ord', written: 'Kvisla', spoken: [] } });
    // The store folds an add with a known written form into that entry; a synced list may hold both.
    const file = join(k.dataDir, 'dictionary.json');
    const list = JSON.parse(readFileSync(file, 'utf8'));
    list.entries.push({ id: 'synk-1', kind: 'erstatt', spoken: ['kvis la'], written: 'Kvisla', enabled: true, source: 'manuell', added: 1 });
    writeFileSync(file, JSON.stringify(list));
    for (const w of ['Senja', 'Bodø', 'Alta', 'Narvik']) await invoke(page, 'kvisl_dict_add', { entry: { kind: 'ord', written: w, spoken: [] } });
    await openPage(k);
    await page.click('[data-word="Kvisla"] .w-remove');
    const removed = await toast(page, '«Kvisla» er fjernet');
    const removedToast = await removed.evaluateHandle((n) => n.closest('[data-sonner-toast]'));
    assert.equal(await removedToast.evaluate((n) => n.querySelectorAll('button[data-button]').length), 0);
    await page.click('[data-word="Senja"] .w-remove');
    const undone = await (await toast(page, '«Senja» er fjernet')).evaluateHandle((n) => n.closest('[data-sonner-toast]'));
    await undone.evaluate((n) => [...n.querySelectorAll('button')].find((b) => b.textContent === 'Angre').click());
    await until(t, 'Senja back', async () => (await shownWords(page)).includes('Senja'));
    assert.ok(!(await written(k, 'ord')).includes('Kvisla'));

    // Seven words: six and the toggle; a search looks among all seven.
    await invoke(page, 'kvisl_dict_add', { entry: { kind: 'ord', written: 'Molde', spoken: [] } });
    await openPage(k);
    assert.equal((await shownWords(page)).length, 6);
    assert.equal(await page.textContent('[data-testid="word-toggle"]'), 'Vis alle 7');
    await page.click('[data-testid="word-toggle"]');
    const all = await shownWords(page);
    assert.equal(all.length, 7);
    await page.click('[data-testid="word-toggle"]');
    const hidden = all[6];
    assert.ok(!(await shownWords(page)).includes(hidden));
    await page.fill('[data-testid="word-search"]', hidden.slice(1).toUpperCase());
    assert.deepEqual(await shownWords(page), [hidden]);
    await page.press('[data-testid="word-search"]', 'Escape');
    assert.equal((await shownWords(page)).length, 6);

    // Two clicks at once send one request.
    await page.fill('[data-testid="word-field"]', 'Tromsø');
    await page.$eval('[data-testid="word-add"]', (b) => {
      b.click();
      b.click();
    });
    await toast(page, '«Tromsø» er lagt til');
    assert.equal((await written(k, 'ord')).filter((w) => w === 'Tromsø').length, 1);
    assert.equal((await k.calls()).filter((c) => c.command === 'kvisl_dict_add' && c.args.entry.written === 'Tromsø').length, 1);

    // Corrections in the history become chips; a dismissal is kept in ordforslag-avvist.json.
    const at = Math.floor(fixedNow.getTime() / 1000) - 600;
    const corrections = [
      ['vi bruker brekk voll nå', 'vi bruker Brekkvoll nå'],
      ['vi bruker brekk voll nå', 'vi bruker Brekkvoll nå'],
      ['ring nordvik as', 'ring NORDVIK AS'],
    ];
    sql(k.dataDir, ['BEGIN;', ...corrections.map(([heard, fixed], i) =>
      `INSERT INTO transcription_history (file_name, timestamp, saved, title, transcription_text, corrected_text, corrected_at, eier) VALUES ('kvisla-${at - i}.wav', ${at - i}, 0, 'Opptak', ${q(heard)}, ${q(fixed)}, ${at - i}, ${q(owner)});`),
      'COMMIT;'].join('\n'));
    await openPage(k);
    await page.waitForSelector('[data-testid="suggestions"]');
    const chips = () => page.$$eval('[data-testid="suggestions"] .w-chip', (c) => c.map((x) => x.getAttribute('data-word')));
    assert.deepEqual(await chips(), ['Brekkvoll', 'AS', 'NORDVIK']);
    assert.match(await page.textContent('[data-word="Brekkvoll"] .w-chip-add'), /«brekk voll» → Brekkvoll/);
    await page.click('[data-word="NORDVIK"] .w-chip-dismiss');
    await until(t, 'the dismissal stored', () => {
      try {
        return JSON.parse(readFileSync(join(k.dataDir, 'ordforslag-avvist.json'), 'utf8')).includes('>nordvik');
      } catch {
        return false;
      }
    });
    assert.deepEqual(await chips(), ['Brekkvoll', 'AS']);

    await page.mouse.move(0, 0);
    await toastsGone(k);
    await k.screenshot('wordlist-content');
    assert.deepEqual(errors, []);
  } finally {
    await k.stop();
  }
});
