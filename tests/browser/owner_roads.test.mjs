// Two accounts on one data folder, through the real program, the back-end fake and a cloud fake:
// signed in as B, every road to data other than the id-taking commands (the file commands, the
// asset route, the events, the meeting job's cloud calls, the minutes upload, the deletion of a
// folder) reaches nothing of A's: nothing is read, changed, sent or shown, and the answers are
// those of nobody signed in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { hasChromium, invoke, startKvisla, until } from './lib/kvisla.mjs';
import { signInByEmailCode, startBackendFake } from './lib/backend_fake.mjs';
import { historyMade, sql } from './lib/history_seed.mjs';
import { files, ownedMeeting } from './lib/owner_seed.mjs';

const A = { email: 'a@example.no', id: 'user-a' };
const B = { email: 'b@example.no', id: 'user-b' };
const ids = { a: '20270111-090000-aa11', waiting: '20270111-100000-aw11', b: '20270111-080000-bb22',
  bWaiting: '20270111-060000-bw22', none: '20270111-070000-cc33' };
const folder = { id: 'm_0000abcd', navn: 'Salg', opprettet: 1_790_000_000_000 };
const recordings = { a: 'kvisla-1700000000.wav', b: 'kvisla-1700000001.wav', none: 'kvisla-1699999999.wav' };
const noteOfA = join('notater', A.id, 'n', 'aaaaaaaaaaaaaaaaaa.json');

// A transcript long enough for minutes: 120 words in six segments.
const transcript = Array.from({ length: 6 }, (_, i) =>
  `[S000${i + 1} ~0${i}:00] ${Array.from({ length: 20 }, (_, w) => `hemmeligord${i}${w}`).join(' ')}`).join('\n') + '\n';

// The cloud's minutes endpoint: the first call is held until `release()`, then every call is
// refused as a token the service does not take (401).
async function startCloudFake() {
  const seen = [];
  let release;
  const held = new Promise((r) => (release = r));
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', async () => {
      const path = new URL(req.url, 'http://fake').pathname;
      seen.push({ path, headers: req.headers, body });
      if (path === '/v1/referat' && seen.filter((s) => s.path === path).length === 1) await held;
      res.writeHead(path === '/v1/referat' ? 401 : 404, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ feil: 'ugyldig_token' }));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, seen, release, close: () => server.close() };
}

// Every road in question for one meeting, one notes folder and one recording, as a page takes
// them: the file commands and the asset route.
async function roads(page, dataDir, meeting, notesKey, recording) {
  const at = (...parts) => join(dataDir, ...parts);
  const fsCall = (command, args) => invoke(page, `plugin:fs|${command}`, args);
  const asset = (path) => page.evaluate(async (p) => {
    const r = await fetch('/__kvisla/asset?path=' + encodeURIComponent(p));
    return { status: r.status, body: await r.text() };
  }, path);
  return {
    minutes: await fsCall('read_text_file', { path: at('moter', meeting, 'referat.json') }),
    transcript: await fsCall('read_text_file', { path: at('moter', meeting, 'transkript.txt') }),
    meetings: await fsCall('read_dir', { path: at('moter') }),
    notes: await fsCall('read_dir', { path: at('notater', notesKey) }),
    recordings: await fsCall('read_dir', { path: at('recordings') }),
    exists: await fsCall('exists', { path: at('moter', meeting, 'referat.json') }),
    overwrite: await fsCall('write_file', { path: at('moter', meeting, 'referat.json'), data: [123, 125] }),
    asset: await asset(at('recordings', recording)),
  };
}

// The kvisl-mote and history events the main window hears from now on, on one stream of the test's
// own for the whole test: a page has few streams, and each command call opens one for its answer.
async function listen(page) {
  await page.evaluate(() => {
    window.__heard = [];
    if (window.__source) return;
    const source = new EventSource('/__kvisla/events?window=main');
    window.__source = source;
    for (const name of ['kvisl-mote', 'history-update-payload', 'kvisl-mapper'])
      source.addEventListener(name, (e) => window.__heard.push({ name, data: e.data }));
    return new Promise((resolve) => source.addEventListener('open', resolve, { once: true }));
  });
}
const heard = (page) => page.evaluate(() => window.__heard);

test('signed in as B, no road reaches A\'s meetings, notes, recordings or minutes', { timeout: 240_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const backend = await startBackendFake({ users: { [A.email]: A.id, [B.email]: B.id } });
  const cloud = await startCloudFake();
  const k = await startKvisla({ t,
    env: { KVISL_TEST_DESKTOP: '1', KVISL_TEST_BACKEND: backend.origin, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus' },
    seed: (dataDir) => {
      writeFileSync(join(dataDir, 'settings_store.json'),
        JSON.stringify({ settings: { onboarding_completed: true, kvisl: { sky: { paa: true, adresse: cloud.origin } } } }));
      mkdirSync(join(dataDir, 'moter'), { recursive: true });
      writeFileSync(join(dataDir, 'moter', 'mapper.json'), JSON.stringify([folder]));
      ownedMeeting(dataDir, ids.a, A.id, 'Møtet til A', { mappe: folder.id }, { 'transkript.txt': transcript });
      ownedMeeting(dataDir, ids.b, B.id, 'Møtet til B', { mappe: folder.id });
      // A's meeting that waits for A to sign in, its minutes to be made in the cloud.
      ownedMeeting(dataDir, ids.waiting, A.id, 'Ventemøtet til A', { varighet_s: 120, status: { steg: 'venter', grunn: 'konto' },
        tale_vei: 'sky', referat_vei: 'sky', deltakere: 'Hemmelig Deltaker' }, { 'transkript.txt': transcript });
      // B's waiting meeting, older: the sign-in's walk, newest first, takes it up after A's.
      ownedMeeting(dataDir, ids.bWaiting, B.id, 'Ventemøtet til B', { startet: 1_700_000_000_000,
        status: { steg: 'venter', grunn: 'konto' } });
      mkdirSync(join(dataDir, 'notater', A.id, 'n'), { recursive: true });
      writeFileSync(join(dataDir, noteOfA), JSON.stringify({ id: 'aaaaaaaaaaaaaaaaaa', tekst: 'A sin lapp' }));
    },
  });
  try {
    const { page, dataDir } = k;
    await page.waitForSelector('.m-account');
    const call = (command, args = {}) => invoke(page, command, args);
    await until(t, 'the history made at start', () => historyMade(dataDir));
    sql(dataDir, ['BEGIN;', ...[[A.id, recordings.a], [B.id, recordings.b]].map(([eier, file], i) =>
      `INSERT INTO transcription_history (file_name, timestamp, saved, title, transcription_text, eier) VALUES ('${file}', ${1_700_000_000 + i}, 0, 'Opptak', 'tekst', '${eier}');`), 'COMMIT;'].join('\n'));
    writeFileSync(join(dataDir, 'recordings', recordings.a), Buffer.alloc(100, 1));
    writeFileSync(join(dataDir, 'recordings', recordings.b), Buffer.alloc(100, 2));
    // A's files with their bytes and when each was last written: a file written again with the
    // same bytes is touched as well.
    const ofA = () => {
      const all = { ...files(join(dataDir, 'moter', ids.a)), ...files(join(dataDir, 'moter', ids.waiting)),
        ...files(join(dataDir, 'notater', A.id)), [join(dataDir, 'recordings', recordings.a)]: readFileSync(join(dataDir, 'recordings', recordings.a), 'latin1') };
      return Object.fromEntries(Object.entries(all).map(([path, bytes]) => [path, { bytes, written: statSync(path).mtimeMs }]));
    };
    const before = ofA();

    // Nobody signed in, then B: the same answers, and those of a meeting, a notes folder and a
    // recording that do not exist.
    const nobody = await roads(page, dataDir, ids.a, A.id, recordings.a);
    await listen(page);
    await signInByEmailCode(page, B.email);
    const asB = await roads(page, dataDir, ids.a, A.id, recordings.a);
    assert.deepEqual(asB, nobody);
    const missing = await roads(page, dataDir, ids.none, 'user-z', recordings.none);
    const named = (answers, from, to) => JSON.parse(JSON.stringify(answers).replaceAll(from, to));
    assert.deepEqual(named(named(named(missing, ids.none, ids.a), 'user-z', A.id), recordings.none, recordings.a),
      { ...asB, meetings: missing.meetings, recordings: missing.recordings });
    for (const [road, answer] of Object.entries(asB)) {
      assert.ok(!JSON.stringify(answer).includes('hemmelig') && !JSON.stringify(answer).includes('A sin'), road);
      if (road === 'asset') assert.equal(answer.status, 403);
      else if (road === 'exists') assert.ok('err' in answer || answer.ok === false, road);
      else assert.ok('err' in answer, `${road}: ${JSON.stringify(answer)}`);
    }
    // B's own recording plays.
    assert.equal((await page.evaluate(async (p) => (await fetch('/__kvisla/asset?path=' + encodeURIComponent(p))).status,
      join(dataDir, 'recordings', recordings.b))), 200);

    // The sign-in takes up B's waiting meetings only: A's stays as it is and is not announced.
    const stepOf = (id) => JSON.parse(readFileSync(join(dataDir, 'moter', id, 'meta.json'), 'utf8')).status.steg;
    await until(t, 'B\'s waiting meeting taken up', () => stepOf(ids.bWaiting) !== 'venter');
    assert.deepEqual((await call('kvisl_mote_list')).ok.map((m) => m.id), [ids.b, ids.bWaiting]);
    // The folder leaves B's meeting, not A's.
    assert.deepEqual(await call('kvisl_mappe_slett', { id: folder.id }), { ok: null });
    assert.equal((await call('kvisl_mote_get', { id: ids.b })).ok?.meta.mappe ?? null, null);
    await until(t, 'the folder list announced', async () => (await heard(page)).some((e) => e.name === 'kvisl-mapper'));
    const shown = JSON.stringify(await heard(page));
    for (const secret of [ids.a, ids.waiting, 'Møtet til A', 'Ventemøtet til A', 'Hemmelig Deltaker'])
      assert.ok(!shown.includes(secret), `${secret} in ${shown}`);
    assert.deepEqual(ofA(), before, "A's data as it was");
    assert.deepEqual(cloud.seen, [], 'nothing sent to the cloud');

    // A signs in: A's waiting meeting asks the cloud for its minutes (held), and A's minutes are
    // uploaded.
    const upload = async () => {
      const last = (await call('kvisl_mcp_status')).ok.synk_info.sist;
      assert.ok((await call('kvisl_mcp_set_synk', { synk: true, transkript: false })).ok);
      await until(t, 'an upload run', async () => {
        const info = (await call('kvisl_mcp_status')).ok.synk_info;
        return info.sist !== null && info.sist !== last && info.feil === null;
      });
    };
    assert.ok('ok' in (await call('kvisl_auth_sign_out')));
    await signInByEmailCode(page, A.email);
    await until(t, 'the minutes asked for', () => cloud.seen.some((s) => s.path === '/v1/referat'));
    await upload();
    assert.deepEqual(backend.minutes(A.id), [ids.a]);

    // A leaves and B signs in while the cloud still holds the call, then refuses it: the job waits
    // for A, and nothing of A's goes out under B's session or reaches B's page.
    assert.ok('ok' in (await call('kvisl_auth_sign_out')));
    await signInByEmailCode(page, B.email);
    await listen(page);
    await upload();
    assert.deepEqual(backend.minutes(B.id), [ids.b]);
    cloud.release();
    const waitingMeta = () => JSON.parse(readFileSync(join(dataDir, 'moter', ids.waiting, 'meta.json'), 'utf8'));
    await until(t, 'the job waiting for its owner', () => {
      const status = waitingMeta().status;
      return status.steg === 'venter' && status.grunn === 'konto';
    });
    const asked = cloud.seen.filter((s) => s.path === '/v1/referat');
    assert.deepEqual(asked.map((s) => backend.accountOf(s.headers.authorization)), [A.id]);
    assert.ok(!JSON.stringify(await heard(page)).includes(ids.waiting), 'B hears nothing of A\'s job');

    // A again: A's rows are A's still, so the meeting A deletes leaves the back end.
    assert.ok('ok' in (await call('kvisl_auth_sign_out')));
    await signInByEmailCode(page, A.email);
    assert.deepEqual(await call('kvisl_mote_delete', { id: ids.a }), { ok: null });
    await upload();
    assert.deepEqual(backend.minutes(A.id), []);
    assert.deepEqual(backend.minutes(B.id), [ids.b]);
    for (const s of cloud.seen) assert.equal(backend.accountOf(s.headers.authorization), A.id, s.path);
  } finally {
    // A call still held would keep the job, and so the exit, waiting.
    cloud.release();
    await k.stop();
    backend.close();
    cloud.close();
  }
});
