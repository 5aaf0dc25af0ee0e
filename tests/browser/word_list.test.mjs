// The word list's commands through the real kvisla, called as the page's bindings call them: a
// sync while no account is signed in, suggestions over corrections seeded into history.db, and
// the refusals of an entry the reader does not take.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { hasChromium, startKvisla } from './lib/kvisla.mjs';
import { env, fixedNow, owner, sql } from './lib/history_seed.mjs';

// A command called as the page's bindings call it: the POST, and for an answer that follows later,
// the wait for it on the window's event stream.
const invoke = (page, command, args = {}) =>
  page.evaluate(
    async ([c, a]) => {
      const source = new EventSource('/__kvisla/events?window=main');
      const answers = new Map();
      let wanted = null;
      let deliver = null;
      source.addEventListener('kvisla://answer', (e) => {
        const answer = JSON.parse(e.data);
        if (answer.id === wanted && deliver) deliver(answer);
        else answers.set(answer.id, answer);
      });
      await new Promise((resolve) => {
        source.addEventListener('open', resolve, { once: true });
        source.addEventListener('error', resolve, { once: true });
      });
      try {
        const response = await fetch('/__kvisla/invoke/' + c, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Kvisla-Window': 'main' },
          body: JSON.stringify(a),
        });
        const first = await response.json();
        if (!('pending' in first)) return first;
        wanted = first.pending;
        const answer = answers.get(wanted) ?? (await new Promise((resolve) => (deliver = resolve)));
        delete answer.id;
        return answer;
      } finally {
        source.close();
      }
    },
    [command, args],
  );

const q = (s) => `'${s.replace(/'/g, "''")}'`;

test('the word list syncs nothing signed out, learns from corrections and refuses bad entries', { timeout: 120_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ env: env() });
  try {
    await k.page.waitForSelector('.m-nav-item');
    const at = Math.floor(fixedNow.getTime() / 1000) - 600;
    const rows = [
      ['vi bruker brekk voll nå', 'vi bruker Brekkvoll nå'],
      ['vi bruker brekk voll nå', 'vi bruker Brekkvoll nå'],
      ['ring nordvik as', 'ring NORDVIK AS'],
      ['brekkvoll kommer i morgen', 'Brekkvoll kommer i morgen'],
    ];
    sql(k.dataDir, ['BEGIN;', ...rows.map(([heard, fixed], i) =>
      `INSERT INTO transcription_history (file_name, timestamp, saved, title, transcription_text, corrected_text, corrected_at, eier) VALUES ('kvisla-${at - i}.wav', ${at - i}, 0, 'Opptak', ${q(heard)}, ${q(fixed)}, ${at - i}, ${q(owner)});`),
      // Another account's correction is not this owner's to learn from.
      `INSERT INTO transcription_history (file_name, timestamp, saved, title, transcription_text, corrected_text, corrected_at, eier) VALUES ('kvisla-1.wav', 1, 0, 'Opptak', 'vi bruker oslo nå', 'vi bruker Oslo nå', 1, 'annen');`,
      'COMMIT;'].join('\n'));

    assert.deepEqual(await invoke(k.page, 'kvisl_ordliste_synk'), { ok: false });
    assert.equal(existsSync(join(k.dataDir, 'ordlister')), false);

    assert.deepEqual(await invoke(k.page, 'kvisl_dict_suggestions'), {
      ok: [
        { word: 'Brekkvoll', times: 2, kind: 'erstatt', spoken: ['brekk voll'], strong: true },
        { word: 'AS', times: 1, kind: 'ord', spoken: [], strong: true },
        { word: 'NORDVIK', times: 1, kind: 'ord', spoken: [], strong: true },
      ],
    });
    assert.deepEqual(await invoke(k.page, 'kvisl_dict_suggestion_dismiss', { word: 'Brekkvoll', spoken: 'Brekk voll ' }), { ok: null });
    assert.deepEqual((await invoke(k.page, 'kvisl_dict_suggestions')).ok.map((s) => s.word), ['AS', 'NORDVIK']);

    const refused = async (entry) => (await invoke(k.page, 'kvisl_dict_add', { entry })).err;
    assert.match(await refused({ written: 'Lofoten' }), /^invalid args `entry` for command `kvisl_dict_add`: missing field `kind`/);
    assert.match(await refused(['ord']), /^invalid args `entry` for command `kvisl_dict_add`: invalid length 1/);
    assert.match(await refused(['ord', 'a', [], null, 'x']), /^invalid args `entry` for command `kvisl_dict_add`: /);
  } finally {
    await k.stop();
  }
});
