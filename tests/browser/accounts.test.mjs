// Two accounts on one data folder, through the real program and the back-end fake: signed in as B,
// every command that names a dictation, a meeting or a note by its id answers for A's exactly as
// for an id that names nothing, and A's data is as it was when A signs in again. Without a
// keyring in the session the sign-in lives in memory only: no file holds it, and the account card
// says so once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { hasChromium, invoke, startKvisla, until } from './lib/kvisla.mjs';
import { signInByEmailCode, startBackendFake } from './lib/backend_fake.mjs';
import { historyMade, sql } from './lib/history_seed.mjs';
import { files, ownedMeeting as meeting } from './lib/owner_seed.mjs';

const A = { email: 'a@example.no', id: 'user-a' };
const B = { email: 'b@example.no', id: 'user-b' };
const meetings = { a: '20270111-090000-aa11', b: '20270111-080000-bb22', none: '20270111-070000-cc33' };

const historyRows = (dataDir) =>
  sql(dataDir, 'SELECT id, eier, saved, corrected_text, ble_feil_at FROM transcription_history ORDER BY id;');

test('two accounts on one data folder never see, change or delete each other\'s data', { timeout: 180_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const backend = await startBackendFake({ users: { [A.email]: A.id, [B.email]: B.id } });
  const k = await startKvisla({ t,
    // No session bus: no keyring, so the sign-in stays in memory.
    env: { KVISL_TEST_DESKTOP: '1', KVISL_TEST_BACKEND: backend.origin, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus' },
    seed: (dataDir) => {
      meeting(dataDir, meetings.a, A.id, 'Møtet til A');
      meeting(dataDir, meetings.b, B.id, 'Møtet til B');
      // The file import is on the advanced page, which debug mode shows.
      writeFileSync(join(dataDir, 'settings_store.json'), JSON.stringify({ settings: { onboarding_completed: true, debug_mode: true } }));
    },
  });
  try {
    const { page, dataDir } = k;
    await page.waitForSelector('.m-account');
    const call = async (command, args = {}) => invoke(page, command, args);
    // The dictations: 1 and 2 are A's, 3 is B's.
    await until(t, 'the history made at start', () => historyMade(dataDir));
    sql(dataDir, ['BEGIN;', ...[[A.id, 'A sin første'], [A.id, 'A sin andre'], [B.id, 'B sin']].map(([eier, text], i) =>
      `INSERT INTO transcription_history (file_name, timestamp, saved, title, transcription_text, eier) VALUES ('kvisla-${1_700_000_000 + i}.wav', ${1_700_000_000 + i}, 0, 'Opptak', '${text}', '${eier}');`), 'COMMIT;'].join('\n'));
    writeFileSync(join(dataDir, 'recordings', 'kvisla-1700000000.wav'), Buffer.alloc(100, 1));

    // A writes a note.
    assert.equal((await signInByEmailCode(page, A.email)).email, A.email);
    const note = (await call('kvisl_notat_ny')).ok;
    assert.ok(note?.id, 'a new note');
    assert.ok((await call('kvisl_notat_lagre', { id: note.id, tekst: 'A sin hemmelige lapp' })).ok);
    assert.deepEqual((await call('get_history_entries', {})).ok.entries.map((e) => e.id), [2, 1]);
    assert.deepEqual((await call('kvisl_mote_list')).ok.map((m) => m.id), [meetings.a]);
    assert.ok('ok' in (await call('kvisl_auth_sign_out')));

    const historyBefore = historyRows(dataDir);
    const meetingBefore = files(join(dataDir, 'moter', meetings.a));
    const notesBefore = files(join(dataDir, 'notater'));

    // B sees only B's data, and reaches none of A's by its id.
    await signInByEmailCode(page, B.email);
    assert.deepEqual((await call('get_history_entries', {})).ok.entries.map((e) => e.id), [3]);
    assert.deepEqual((await call('kvisl_mote_list')).ok.map((m) => m.id), [meetings.b]);
    assert.deepEqual((await call('kvisl_notat_liste')).ok, []);
    const byId = [
      ['toggle_history_entry_saved', (id) => ({ id })],
      ['set_history_entry_correction', (id) => ({ id, text: 'B skriver over' })],
      ['clear_history_entry_correction', (id) => ({ id })],
      ['kvisl_ble_feil', (id) => ({ id })],
      ['kvisl_har_opptak', (id) => ({ ids: [id] })],
      ['retry_history_entry_transcription', (id) => ({ id })],
      ['cancel_history_entry_transcription', (id) => ({ id })],
      ['delete_history_entry', (id) => ({ id })],
    ];
    for (const [command, args] of byId) {
      const theirs = await call(command, args(1));
      const none = JSON.parse(JSON.stringify(await call(command, args(99))).replaceAll('99', '1'));
      assert.deepEqual(theirs, none, command);
    }
    assert.deepEqual(await call('get_audio_file_path', { fileName: 'kvisla-1700000000.wav' }), { err: 'Invalid file path' });
    const meetingById = [
      ['kvisl_mote_get', (id) => ({ id })],
      ['kvisl_mote_update', (id) => ({ id, endring: { tittel: 'B sin tittel', notater: 'B' } })],
      ['kvisl_mote_tilbakemelding', (id) => ({ id, verdi: 'ned', grunn: 'feil_fakta' })],
      ['kvisl_mote_taler_navn', (id) => ({ id, taler: 'deg', navn: 'B' })],
      ['kvisl_mote_retry', (id) => ({ id })],
      ['kvisl_mote_delete', (id) => ({ id })],
    ];
    for (const [command, args] of meetingById)
      assert.deepEqual(await call(command, args(meetings.a)), await call(command, args(meetings.none)), command);
    const noteById = [
      ['kvisl_notat_hent', (id) => ({ id })],
      ['kvisl_notat_slett', (id) => ({ id })],
    ];
    const otherNote = 'f'.repeat(note.id.length);
    for (const [command, args] of noteById)
      assert.deepEqual(await call(command, args(note.id)), await call(command, args(otherNote)), command);

    // A's recording dropped on B's page, by its path and through a link beside it outside the data
    // folder: each import is refused in the user's words, under its notice, and adds no row.
    const theirs = join(dataDir, 'recordings', 'kvisla-1700000000.wav');
    symlinkSync(theirs, join(k.home, 'opptak.wav'));
    await page.click('.m-nav-item[data-route="avansert"]');
    await page.waitForSelector('.adv');
    await k.dragDrop({ type: 'drop', paths: [theirs, join(k.home, 'opptak.wav')] });
    const refused = '[data-sonner-toast] >> text=Kvisla henter ikke filer fra sin egen datamappe';
    await until(t, 'both imports refused on the page', async () => (await page.$$(refused)).length === 2);
    for (const name of ['kvisla-1700000000.wav', 'opptak.wav'])
      assert.equal((await page.$$(`[data-sonner-toast] >> text=${name} kan ikke transkriberes`)).length, 1, name);

    assert.equal(historyRows(dataDir), historyBefore, "A's dictations as they were");
    assert.deepEqual(files(join(dataDir, 'moter', meetings.a)), meetingBefore, "A's meeting as it was");
    for (const [path, bytes] of Object.entries(notesBefore)) assert.equal(readFileSync(path, 'latin1'), bytes, path);

    // Kept in memory only: no file of the run holds the session, and the card says so once.
    const refresh = backend.seen.filter((r) => r.path === '/auth/v1/verify').length;
    assert.equal(refresh, 2);
    assert.deepEqual((await call('kvisl_konto_lagring')).ok, { husket: false, grunn: 'ingen_tjeneste' });
    for (const [path, bytes] of Object.entries(files(k.home)))
      assert.ok(!/refresh-[A-Za-z0-9_-]{12}/.test(bytes), `a session in ${path}`);
    await page.evaluate(() => {
      location.hash = '#/innstillinger/konto';
    });
    await page.waitForSelector('[data-testid=identity]');
    await page.waitForSelector('[data-testid=memory-only]');
    assert.equal(await page.locator('[data-testid=memory-only]').count(), 1);
    assert.match(await page.textContent('[data-testid=memory-only]'),
      /^Innloggingen blir ikke husket på denne maskinen: .*Secret Service/);
    await k.screenshot('konto-husket-ikke');

    // A again: everything of A's is there.
    assert.ok('ok' in (await call('kvisl_auth_sign_out')));
    await signInByEmailCode(page, A.email);
    assert.deepEqual((await call('get_history_entries', {})).ok.entries.map((e) => e.id), [2, 1]);
    assert.deepEqual((await call('kvisl_mote_list')).ok.map((m) => m.id), [meetings.a]);
    assert.equal((await call('kvisl_notat_hent', { id: note.id })).ok?.tekst, 'A sin hemmelige lapp');
    assert.equal((await call('kvisl_mote_get', { id: meetings.a })).ok?.meta.tittel, 'Møtet til A');
  } finally {
    await k.stop();
    backend.close();
  }
});

// Two computers of one account against one back end: each one's minutes upload deletes only the
// rows it sent itself (a meeting gone, or sync switched off), so neither removes the other's
// minutes at every run.
test('two data folders of one account keep each other\'s minutes in the back end', { timeout: 180_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const U = { email: 'u@example.no', id: 'user-u' };
  const ids = { one: '20270111-090000-aa01', two: '20270111-090000-bb02' };
  const backend = await startBackendFake({ users: { [U.email]: U.id } });
  const env = { KVISL_TEST_DESKTOP: '1', KVISL_TEST_BACKEND: backend.origin, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus' };
  const computers = [];
  try {
    computers.push(await startKvisla({ t, env, seed: (dataDir) => meeting(dataDir, ids.one, U.id, 'Møte på den første') }));
    computers.push(await startKvisla({ t, env, seed: (dataDir) => meeting(dataDir, ids.two, U.id, 'Møte på den andre') }));
    for (const k of computers) {
      await k.page.waitForSelector('.m-account');
      await signInByEmailCode(k.page, U.email);
    }
    // One upload run of `k`, asked for by the switch as the MCP card sets it.
    const upload = async (k, synk = true) => {
      const before = (await invoke(k.page, 'kvisl_mcp_status')).ok.synk_info.sist;
      assert.ok((await invoke(k.page, 'kvisl_mcp_set_synk', { synk, transkript: false })).ok);
      let info;
      await until(t, 'an upload run', async () => {
        info = (await invoke(k.page, 'kvisl_mcp_status')).ok.synk_info;
        return info.sist !== null && info.sist !== before;
      });
      assert.equal(info.feil, null);
      return info;
    };
    const [one, two] = computers;
    assert.equal((await upload(one)).antall, 1);
    assert.deepEqual(backend.minutes(U.id), [ids.one]);
    for (let round = 0; round < 2; ++round) {
      await upload(two);
      assert.deepEqual(backend.minutes(U.id), [ids.one, ids.two], `round ${round}, after the second`);
      await upload(one);
      assert.deepEqual(backend.minutes(U.id), [ids.one, ids.two], `round ${round}, after the first`);
    }
    // Sync switched off on the second computer takes its rows out, not the first's.
    assert.equal((await upload(two, false)).antall, 0);
    assert.deepEqual(backend.minutes(U.id), [ids.one]);
    await upload(one);
    assert.deepEqual(backend.minutes(U.id), [ids.one]);
    // A meeting deleted on the first computer leaves the table.
    assert.deepEqual(await invoke(one.page, 'kvisl_mote_delete', { id: ids.one }), { ok: null });
    assert.equal((await upload(one)).antall, 0);
    assert.deepEqual(backend.minutes(U.id), []);
  } finally {
    for (const k of computers) await k.stop();
    backend.close();
  }
});
