// The notes page against the real back end, signed out (the notes live in notater/uten-konto/):
// a switch within the save delay saves the first note before the second opens, a note cleared to
// spaces goes without a word, a delete opens the neighbour and undo brings the note back at its
// place, and «Snakk videre» ends the text with an empty line and starts a dictation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { hasChromium, startKvisla, until } from './lib/kvisla.mjs';

const notesDir = (k) => join(k.dataDir, 'notater', 'uten-konto', 'n');
const stored = (k, id) => {
  try {
    return JSON.parse(readFileSync(join(notesDir(k), `${id}.json`), 'utf8')).tekst;
  } catch {
    return undefined;
  }
};
const storedIds = (k) => {
  try {
    return readdirSync(notesDir(k)).map((f) => f.replace(/\.json$/, ''));
  } catch {
    return [];
  }
};
const rows = (page) => page.$$eval('[data-testid="notes-list"] button.n-row', (r) => r.map((x) => x.getAttribute('data-note')));
const openId = (page) => page.getAttribute('[data-testid="notes-list"] .n-row-open', 'data-note');
const toasts = (page) => page.$$eval('[data-sonner-toast]', (t) => t.map((x) => x.textContent));

async function newNote(k, text) {
  const before = await rows(k.page);
  await k.page.click('[data-testid="notes-new"]');
  const id = await k.waitFor('a new row', async () => (await rows(k.page)).find((r) => !before.includes(r)));
  await k.waitFor('the new note open', async () => (await openId(k.page)) === id);
  if (text !== undefined) {
    await k.page.fill('[data-testid="notes-text"]', text);
    await k.waitFor(`note ${id} saved`, () => stored(k, id) === text);
  }
  return id;
}

test('the notes page saves, deletes, restores and keeps talking', { timeout: 180_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ t, env: { KVISL_TEST_DESKTOP: '1' } });
  try {
    const page = k.page;
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.clock.install();
    await page.reload();
    await page.click('.m-nav-item[data-route="notater"]');
    await page.waitForSelector('[data-testid="notes-empty"]');
    assert.match(await page.textContent('[data-testid="notes-empty"]'), /Ingen notater ennå/);
    await page.mouse.move(0, 0);
    await k.screenshot('notes-empty');

    const first = await newNote(k, 'Handleliste\nmelk og brød');
    const second = await newNote(k, 'Møte med Kari\ntorsdag kl. 10');
    assert.deepEqual(await rows(page), [second, first]);
    assert.equal(await page.textContent(`[data-note="${first}"] .n-row-title`), 'Handleliste');
    assert.equal(await page.textContent(`[data-note="${first}"] .n-row-excerpt`), 'melk og brød');

    // Typed and switched while the save delay's timer cannot fire: the flush saves it.
    await page.click(`[data-note="${first}"]`);
    await until(t, 'the first note open', async () => (await openId(page)) === first);
    await page.clock.pauseAt(Date.now() + 60_000);
    await page.fill('[data-testid="notes-text"]', 'Handleliste\nmelk, brød og ost');
    const callsBefore = (await k.calls()).length;
    await page.click(`[data-note="${second}"]`);
    await until(t, 'the second note open', async () => (await openId(page)) === second);
    const calls = (await k.calls()).slice(callsBefore).map((c) => `${c.command} ${c.args?.id ?? ''}`);
    const saved = calls.indexOf(`kvisl_notat_lagre ${first}`);
    assert.ok(saved >= 0 && saved < calls.indexOf(`kvisl_notat_hent ${second}`), calls.join('\n'));
    assert.equal(stored(k, first), 'Handleliste\nmelk, brød og ost');
    await page.clock.resume();

    // Cleared to spaces and left: gone from the list and the disk, and nothing said.
    const blank = await newNote(k);
    await page.fill('[data-testid="notes-text"]', '   ');
    await page.click(`[data-note="${first}"]`);
    await until(t, 'the blank note gone', async () => !(await rows(page)).includes(blank));
    // The row leaves at once; the file goes when the delete command has run.
    await until(t, 'the blank note gone from the disk', () => !storedIds(k).includes(blank));
    assert.deepEqual(await toasts(page), []);

    // The last row goes: the one before opens; undo puts it back at its place and opens it.
    assert.deepEqual(await rows(page), [second, first]);
    await page.click('[data-testid="notes-delete"]');
    await until(t, 'the neighbour open', async () => (await openId(page)) === second);
    assert.deepEqual(await rows(page), [second]);
    await page.waitForSelector('[data-sonner-toast] >> text=Notatet er slettet');
    await page.click('[data-sonner-toast] button >> text=Angre');
    await until(t, 'the deleted note back and open', async () => (await openId(page)) === first);
    assert.deepEqual(await rows(page), [second, first]);
    assert.equal(stored(k, first), 'Handleliste\nmelk, brød og ost');

    // Keep talking: an empty line at the end, saved, the focus kept, and a dictation starts.
    const talk = await newNote(k, 'abc');
    await page.evaluate(() => {
      window.__recording = [];
      const source = new EventSource('/__kvisla/events?window=main');
      source.addEventListener('recording-state-event', (e) => window.__recording.push(JSON.parse(e.data)));
      return new Promise((resolve) => source.addEventListener('open', resolve, { once: true }));
    });
    await page.click('[data-testid="notes-speak"]');
    await until(t, 'abc with an empty line stored', () => stored(k, talk) === 'abc\n\n');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-testid')), 'notes-text');
    assert.ok((await k.calls()).some((c) => c.command === 'kvisl_notat_dikter'));
    await until(t, 'a recording state event', () => page.evaluate(() => window.__recording.length > 0));

    await page.fill('[data-testid="notes-text"]', 'Ideer til helgen\nTur til Preikestolen hvis været holder, ellers kino og middag i byen.\n\nHusk å bestille bord.');
    await until(t, 'the note saved', () => stored(k, talk)?.startsWith('Ideer til helgen'));
    await page.mouse.move(0, 0);
    await k.screenshot('notes-content');
    assert.deepEqual(errors, []);
  } finally {
    await k.stop();
  }
});
