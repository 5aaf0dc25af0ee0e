// A portable install through the real program: its data folder "Data" lies inside the program
// folder, which the pages' file commands may read. Nothing of "Data" is reached by any of them, by
// its name, by ".." or through a link, and nothing of the program folder is written; the program
// folder's own files still read, and its listing does not name "Data".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { buildDir, hasChromium, invoke, prepareHome, startKvisla, until } from './lib/kvisla.mjs';
import { historyMade, sql } from './lib/history_seed.mjs';

const A = 'user-a';
const secret = 'Hemmelig diktat fra A';

function refused(answer, what) {
  assert.ok('err' in answer, `${what}: ${JSON.stringify(answer)}`);
  assert.ok(answer.err.includes('lies outside the folders the pages may reach'), `${what}: ${answer.err}`);
  assert.ok(!answer.err.includes(secret) && !answer.err.includes('Kvisla-ord'), `${what}: ${answer.err}`);
}

test('a portable install keeps its data folder out of the pages\' file commands', { timeout: 120_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ t,
    portable: true,
    seed: (dataDir) => {
      mkdirSync(join(dataDir, 'ordlister'), { recursive: true });
      writeFileSync(join(dataDir, 'ordlister', `${A}.json`), JSON.stringify([{ id: 'w1', skrevet: 'Kvisla-ord' }]));
      writeFileSync(join(dataDir, 'eier.json'), JSON.stringify({ aktiv: A, migrert: true }));
    },
  });
  try {
    const { page, dataDir, programDir } = k;
    await page.waitForSelector('#root > *');
    assert.deepEqual(await invoke(page, 'is_portable'), { ok: true });
    await until(t, 'the history made in Data', () => historyMade(dataDir));
    sql(dataDir, `INSERT INTO transcription_history (file_name, timestamp, saved, title, transcription_text, eier)
      VALUES ('vimse-1.wav', 1700000000, 0, 'Opptak', '${secret}', '${A}');`);
    symlinkSync(join(dataDir, 'history.db'), join(programDir, 'resources', 'lenke.db'));
    const fsCall = (command, args) => invoke(page, `plugin:fs|${command}`, args);
    const untouched = () => Object.fromEntries([join(dataDir, 'settings_store.json'), join(dataDir, 'ordlister', `${A}.json`),
      join(programDir, 'kvisla'), join(programDir, 'resources', 'THIRD-PARTY-NOTICES.txt')]
      .map((path) => [path, `${statSync(path).size} ${statSync(path).mtimeMs}`]));
    const before = untouched();

    // Nothing of Data: listed, read, looked at or written, however it is named.
    const history = join(dataDir, 'history.db');
    for (const [command, path] of [['read_dir', dataDir], ['read_dir', join(dataDir, 'ordlister')],
      ['read_dir', join(dataDir, 'logs')], ['read_file', history], ['read_text_file', join(dataDir, 'ordlister', `${A}.json`)],
      ['read_text_file', join(dataDir, 'settings_store.json')], ['stat', history], ['exists', join(dataDir, 'eier.json')],
      ['read_file', join(programDir, 'resources', 'lenke.db')], ['read_file', join(programDir, 'resources', '..', 'Data', 'history.db')]])
      refused(await fsCall(command, { path }), `${command} ${path}`);
    for (const path of [join(dataDir, 'settings_store.json'), join(dataDir, 'ordlister', `${A}.json`), join(dataDir, 'ny.txt')])
      refused(await fsCall('write_file', { path, data: [123, 125] }), `write_file ${path}`);

    // The program folder: read, never written, and its listing leaves Data out.
    const listing = await fsCall('read_dir', { path: programDir });
    assert.ok(Array.isArray(listing.ok), JSON.stringify(listing));
    const names = listing.ok.map((e) => e.name);
    assert.ok(names.includes('kvisla') && names.includes('resources'), names.join(' '));
    assert.ok(!names.includes('Data'), names.join(' '));
    const notices = join(programDir, 'resources', 'THIRD-PARTY-NOTICES.txt');
    assert.equal((await fsCall('read_text_file', { path: notices })).ok, readFileSync(notices, 'utf8'));
    for (const path of [join(programDir, 'kvisla'), notices, join(programDir, 'resources', 'ny.txt'), join(programDir, 'libny.so')])
      refused(await fsCall('write_file', { path, data: [0] }), `write_file ${path}`);

    assert.deepEqual(untouched(), before, 'nothing written');
    assert.ok(!readFileSync(join(dataDir, 'settings_store.json'), 'utf8').startsWith('{}'));

    // A portable user's paste script beside the program is the user's own; one in Data is not.
    const script = join(programDir, 'lim-inn.sh');
    writeFileSync(script, '#!/bin/sh\n', { mode: 0o700 });
    assert.deepEqual(await invoke(page, 'change_external_script_path_setting', { path: script }), { ok: null });
    const inData = join(dataDir, 'lim-inn.sh');
    writeFileSync(inData, '#!/bin/sh\n', { mode: 0o700 });
    const theirs = await invoke(page, 'change_external_script_path_setting', { path: inData });
    assert.ok(theirs.err?.startsWith('Kvisla henter ikke filer fra sin egen datamappe'), JSON.stringify(theirs));
    await until(t, 'the script stored', () =>
      JSON.parse(readFileSync(join(dataDir, 'settings_store.json'), 'utf8')).settings.external_script_path === script);
  } finally {
    await k.stop();
  }
});

// The user's own pick, in the home beside the install, is imported: its audio decoded by the
// program's own module and transcribed into a row of the portable data folder.
test('a portable install imports a file the user picked', { timeout: 180_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const home = prepareHome();
  const pick = join(home, 'Mitt opptak.wav');
  execFileSync(join(buildDir, 'bin', 'kvisl-tone'), ['-o', pick, 'hei', 'der']);
  const k = await startKvisla({
    t,
    home,
    portable: true,
    seed: (dataDir) => writeFileSync(join(dataDir, 'settings_store.json'),
      JSON.stringify({ settings: { onboarding_completed: true, selected_model: 'kvisl-tone-test', audio_feedback: false } })),
  });
  try {
    const { page, dataDir } = k;
    await page.waitForSelector('#root > *');
    await until(t, 'the history made in Data', () => historyMade(dataDir));
    const answer = await invoke(page, 'transcribe_file', { path: pick });
    assert.ok(!('err' in answer), JSON.stringify(answer));
    const rows = () => sql(dataDir, 'SELECT transcription_text FROM transcription_history;').toLowerCase();
    await until(t, 'the pick transcribed in the history', () => rows().includes('hei der'));
  } finally {
    await k.stop();
    rmSync(home, { recursive: true, force: true });
  }
});
