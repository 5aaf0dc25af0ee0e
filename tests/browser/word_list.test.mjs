// The word list's commands through the real kvisla, called as the page's bindings call them: a
// sync while no account is signed in, suggestions over corrections seeded into history.db, and
// the refusals of an entry the reader does not take.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { hasChromium, invoke, startKvisla } from './lib/kvisla.mjs';
import { env, fixedNow, owner, sql } from './lib/history_seed.mjs';

const q = (s) => `'${s.replace(/'/g, "''")}'`;

test('the word list syncs nothing signed out, learns from corrections and refuses bad entries', { timeout: 120_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ t, env: env() });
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
