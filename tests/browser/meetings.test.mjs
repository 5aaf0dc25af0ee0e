// The meetings page against the real back end over meetings seeded as files: the list by day with
// its progress, chips and folder; the search; the minutes, tasks, transcript and edits that land in
// the meeting's files; the model offer; the keys; the back end's events; and the chat.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { startBackendFake, signInByEmailCode } from './lib/backend_fake.mjs';
import { hasChromium, invoke, startKvisla, until } from './lib/kvisla.mjs';
import { settled } from './lib/pages.mjs';
import { fixedNow, folder, ids, seedMeetings, seedWritingMeeting } from './lib/meeting_seed.mjs';

const meetingFile = (k, id, name) => join(k.dataDir, 'moter', id, name);
const readJson = (path) => (existsSync(path) ? JSON.parse(readFileSync(path, 'utf8')) : null);
const toast = (page, text) => page.locator('[data-sonner-toast]', { hasText: text });

async function openPage(k) {
  seedWritingMeeting(k.dataDir);
  await k.page.clock.install({ time: fixedNow });
  await k.page.goto(new URL('/#/moter', k.origin).href);
  await k.page.waitForSelector('[data-page="moter"] [data-testid="mote-row"]');
}

const rowIds = (page) => page.locator('[data-testid="mote-row"]').evaluateAll((rows) => rows.map((r) => r.dataset.rowId));
const row = (page, id) => page.locator(`[data-row-id="${id}"]`);

// kvisla over the seeded meetings once its page has loaded, with the page's errors collected.
async function startOverMeetings(t) {
  const k = await startKvisla({ t, seed: seedMeetings });
  const errors = [];
  k.page.on('pageerror', (e) => errors.push(e.message));
  await k.page.waitForSelector('.m-nav-item');
  return { k, page: k.page, errors };
}

test('the meetings page over seeded meetings', { timeout: 240_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const { k, page, errors } = await startOverMeetings(t);
  try {
    await openPage(k);

    // The list by day: today's two, then yesterday's, with the bar, chips and folder.
    assert.deepEqual(await page.locator('.mt-day-title').allTextContents(), ['I dag', 'I går']);
    assert.deepEqual(await rowIds(page), [ids.done, ids.failed, ids.writing]);
    assert.equal(await row(page, ids.done).locator('[data-testid="mote-chip"]').count(), 0);
    assert.equal(await row(page, ids.failed).locator('[data-testid="mote-chip"]').textContent(), 'Feilet');
    assert.equal(await row(page, ids.writing).locator('[data-testid="mote-chip"]').textContent(), 'Transkriberer 40 %');
    assert.equal(await row(page, ids.writing).locator('.mt-progress-fill').evaluate((e) => e.style.width), '40%');
    assert.equal(await row(page, ids.writing).locator('[data-testid="mote-folder"]').textContent(), 'Salg');
    assert.match(await row(page, ids.writing).locator('.mt-row-people').textContent(), /^ABC\+1$/);
    assert.equal(await row(page, ids.done).locator('.mt-row-time').textContent(), '09.00');
    assert.match(await row(page, ids.done).locator('.mt-row-sub').textContent(), /45 min/);
    assert.match(await row(page, ids.writing).locator('.mt-row-sub').textContent(), /Under 1 min/);
    // No minutes model on disk, nothing else to write minutes: the hub offers the download.
    await page.waitForSelector('.mt-hub [data-testid="model-offer"] [data-testid="model-download"]');
    await page.mouse.move(0, 0);
    await k.screenshot('meetings-hub');

    // "/" opens the search; "a" asks nothing, "ab" asks the back end after 150 ms.
    await page.keyboard.press('/');
    await until(t, 'the search focused', () => page.evaluate(() => document.activeElement?.dataset.testid === 'mote-search'));
    const searches = async () => (await k.calls()).filter((c) => c.command === 'kvisl_mote_sok');
    await page.keyboard.type('a');
    // One letter asks nothing: a pause past the search's 150 ms for a wrong search to be sent.
    await page.waitForTimeout(400);
    assert.equal((await searches()).length, 0);
    assert.equal((await rowIds(page)).length, 3);
    await page.keyboard.type('b');
    await until(t, 'the search call', async () => (await searches()).length === 1);
    assert.deepEqual((await searches())[0].args, { sporring: 'ab' });
    const found = (await invoke(page, 'kvisl_mote_sok', { sporring: 'ab' })).ok;
    assert.ok(found.length < 3, `the search narrows the list: ${found}`);
    await until(t, 'the filtered list', async () => JSON.stringify(await rowIds(page)) === JSON.stringify(found));
    assert.equal(await page.locator('[data-testid="mote-row"] mark').first().textContent(), 'ab');
    await page.fill('[data-testid="mote-search"]', '');
    await until(t, 'the whole list again', async () => (await rowIds(page)).length === 3);

    // The folders: each with its count and newest title; choosing one filters the list; a new
    // name lands in mapper.json, and a name that exists is refused.
    await page.getByRole('tab', { name: 'Mapper' }).click();
    assert.match(await page.textContent(`[data-folder-id="${folder.id}"]`), /^Salg1 møte · Laboratoriet$/);
    await page.mouse.move(0, 0);
    await k.screenshot('meetings-folders');
    await page.click(`[data-folder-id="${folder.id}"] .mt-folder-open`);
    assert.deepEqual(await rowIds(page), [ids.writing]);
    assert.equal(await page.locator('[data-testid="live-card"], [data-testid="connect-card"], .mt-hub > [data-testid="model-offer"]').count(), 0);
    await page.getByRole('button', { name: 'Alle mapper' }).click();
    await page.getByRole('button', { name: '+ Ny mappe' }).click();
    await page.fill('[aria-label="Navn på mappen"]', '  Styret ');
    await page.keyboard.press('Enter');
    const mapper = () => JSON.parse(readFileSync(join(k.dataDir, 'moter', 'mapper.json'), 'utf8'));
    await until(t, 'the new folder stored', () => mapper().some((f) => f.navn === 'Styret'));
    await page.getByRole('button', { name: '+ Ny mappe' }).click();
    await page.fill('[aria-label="Navn på mappen"]', 'salg');
    await page.keyboard.press('Enter');
    await toast(page, 'Det finnes alt en mappe med det navnet.').waitFor();
    assert.equal(mapper().length, 2);
    await page.keyboard.press('Escape');
    await page.getByRole('tab', { name: 'Alle møter' }).click();

    // The finished meeting: decisions, tasks, open questions, then themes.
    await row(page, ids.done).click();
    await page.waitForSelector('[data-testid="minutes"]');
    assert.deepEqual(await page.locator('[data-section]').evaluateAll((s) => s.map((e) => e.dataset.section)),
      ['decisions', 'tasks', 'open', 'theme-0']);
    const tasks = page.locator('[data-testid="tasks"] .mt-task-text');
    assert.deepEqual(await tasks.allTextContents(), ['Sende tilbudet', 'Oppdaterer budsjettarket']);
    assert.deepEqual(await page.locator('.mt-task-due').allTextContents(), ['fredag', 'ons. 3. mar.']);
    assert.equal(await page.locator('.mt-before s').textContent(), '5 prosent');
    assert.match(await page.textContent('[data-testid="date-line"]'), /^Mandag 11\. januar · 09\.00 · 45 min$/);
    await page.mouse.move(0, 0);
    // The folder refusal's notice has had its time by now; the picture shows the minutes alone.
    await toast(page, 'Det finnes alt en mappe med det navnet.').waitFor({ state: 'detached' });
    await k.screenshot('meetings-minutes');

    // A ticked task survives a reload.
    await page.locator('.mt-task input').first().check();
    await page.reload();
    await page.waitForSelector('[data-testid="mote-row"]');
    await row(page, ids.done).click();
    await page.waitForSelector('[data-testid="tasks"]');
    assert.equal(await page.locator('.mt-task input').first().isChecked(), true);
    assert.equal(await page.locator('.mt-task input').nth(1).isChecked(), false);

    // A quote's time button scrolls to its transcript row and flashes it.
    await page.locator('[data-section="decisions"] .mt-quote-button').click();
    await page.locator('[data-testid="quote"] .mt-time').click();
    await page.waitForSelector('#mote-seg-S0003.mt-flash');
    assert.equal(await page.getAttribute('[data-view-tab="transcript"]', 'aria-selected'), 'true');
    await page.mouse.move(0, 0);
    await settled(page);
    await k.screenshot('meetings-transcript');

    // A speaker's new name lands in talernavn.json.
    await page.locator('.mt-group-name').first().click();
    await page.fill('[data-speaker-form] input', 'Kari Hansen');
    await page.locator('[data-speaker-form] button[type="submit"]').click();
    await until(t, 'the stored name', () => readJson(meetingFile(k, ids.done, 'talernavn.json'))?.andre === 'Kari Hansen');
    await until(t, 'the renamed group', async () => (await page.locator('.mt-group-name').first().textContent()) === 'Kari Hansen');

    // Title and participants land in meta.json; notes in notater.txt 700 ms after typing stops.
    await page.fill('[data-testid="title"]', 'Budsjett for våren');
    await page.keyboard.press('Enter');
    await until(t, 'the stored title', () => readJson(meetingFile(k, ids.done, 'meta.json')).tittel === 'Budsjett for våren');
    await page.click('[data-testid="people"]');
    await page.fill('[data-testid="people-edit"]', ' Ola Nordmann \n\nKari Hansen\nPer Olsen ');
    await page.keyboard.press('Control+Enter');
    await until(t, 'the stored participants', () => readJson(meetingFile(k, ids.done, 'meta.json')).deltakere === 'Ola Nordmann\nKari Hansen\nPer Olsen');
    await until(t, 'the shown participants', async () => (await page.textContent('[data-testid="people"]')) === 'Ola Nordmann, Kari Hansen, Per Olsen');
    await page.click('[data-view-tab="notes"]');
    await page.locator('[data-testid="notes"]').press('End');
    // Saved 700 ms after the last key: the file's time says so, as a loaded machine may leave
    // longer gaps between the keys themselves (and a save in such a gap is right).
    const notesFile = meetingFile(k, ids.done, 'notater.txt');
    const notes = () => readFileSync(notesFile, 'utf8');
    await page.keyboard.type(' og kak');
    const lastKey = Date.now();
    await page.keyboard.type('e');
    await until(t, 'the stored notes', () => notes() === 'Husk kaffe og kake');
    assert.ok(statSync(notesFile).mtimeMs - lastKey >= 690, 'not before 700 ms');

    // Thumbs down with a reason lands in tilbakemelding.json.
    await page.click('[data-view-tab="summary"]');
    await page.getByRole('button', { name: 'Kunne vært bedre' }).click();
    await page.getByRole('button', { name: 'Feil fakta' }).click();
    await until(t, 'the stored feedback', () => readJson(meetingFile(k, ids.done, 'tilbakemelding.json'))?.grunn === 'feil_fakta');
    assert.equal(readJson(meetingFile(k, ids.done, 'tilbakemelding.json')).verdi, 'ned');
    await page.waitForSelector('.mt-thanks');

    // Escape closes the view, and the focus is back on the meeting's row.
    await page.locator('.mt-view-top').click({ position: { x: 400, y: 5 } });
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-page="moter"][data-view="list"]');
    await until(t, 'the focus on the row', () => page.evaluate((id) => document.activeElement?.closest('[data-row-id]')?.dataset.rowId === id, ids.done));

    // Moving to the folder and deleting change the files.
    const first = row(page, ids.done);
    await first.hover();
    await first.getByRole('button', { name: 'Mappe' }).click();
    await first.getByRole('menuitem', { name: 'Salg' }).click();
    await until(t, 'the meeting filed', () => readJson(meetingFile(k, ids.done, 'meta.json')).mappe === folder.id);
    await until(t, 'the row shows the folder', async () => (await first.locator('[data-testid="mote-folder"]').textContent()) === 'Salg');
    await first.click({ button: 'right' });
    await first.getByRole('menuitem', { name: 'Flytt til mappe' }).click();
    await first.getByRole('menuitem', { name: 'Fjern fra mappen' }).click();
    await until(t, 'the meeting out of the folder', () => !readJson(meetingFile(k, ids.done, 'meta.json')).mappe);

    // The failed meeting: with no model on disk, the download offer in place of the retry.
    await row(page, ids.failed).click();
    await page.waitForSelector('[data-testid="meeting-view"] [data-testid="model-offer"] [data-testid="model-download"]');
    assert.equal(await page.locator('[data-testid="meeting-view"] [data-testid="retry"]').count(), 0);
    assert.match(await page.textContent('[data-testid="meeting-view"] [data-testid="model-offer"]'), /Referatmodellen mangler/);
    await page.mouse.move(0, 0);
    await k.screenshot('meetings-failed');
    await page.getByRole('button', { name: 'Tilbake til møtene' }).click();

    // An emitted kvisl-mote updates its row.
    const writing = readJson(meetingFile(k, ids.writing, 'meta.json'));
    await k.emit(null, 'kvisl-mote', { ...writing, status: { steg: 'skriver', prosent: 75 } });
    await until(t, 'the row at 75 %', async () => (await row(page, ids.writing).locator('.mt-progress-fill').evaluate((e) => e.style.width)) === '75%');

    // Deleting asks, then the meeting's folder is gone.
    const failed = row(page, ids.failed);
    await failed.click({ button: 'right' });
    await failed.getByRole('menuitem', { name: 'Slett' }).click();
    await failed.locator('.mt-ask-box').getByRole('button', { name: 'Slett' }).click();
    await until(t, 'the folder gone', () => !existsSync(join(k.dataDir, 'moter', ids.failed)));
    await page.waitForSelector(`[data-row-id="${ids.failed}"]`, { state: 'detached' });
    await toast(page, 'Møtet er slettet.').waitFor();

    assert.deepEqual(errors, []);
  } finally {
    await k.stop();
  }
});

// A meeting whose stop the disk refused: its meta.json still says it records. Written once kvisla
// runs, since the start takes up a recording that a crash cut off.
const unsavedId = '20270111-091500-dd44';
function seedUnsavedStop(dataDir) {
  const dir = join(dataDir, 'moter', unsavedId);
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'meta.json'), JSON.stringify({ id: unsavedId, tittel: 'Styremøte', startet: new Date('2027-01-11T08:15:00Z').getTime(),
    varighet_s: 0, status: { steg: 'tar_opp' }, deltakere: 'Ada' }));
}

test('a stop the disk refused shows as a failed save with its retry', { timeout: 120_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const { k, page, errors } = await startOverMeetings(t);
  try {
    seedUnsavedStop(k.dataDir);
    await openPage(k);

    // Not «Tar opp»: nothing records, so the list says the meeting failed.
    const unsaved = row(page, unsavedId);
    assert.equal(await unsaved.getAttribute('data-steg'), 'feilet');
    assert.equal(await unsaved.locator('[data-testid="mote-chip"]').textContent(), 'Feilet');

    // Its page says what happened and offers the retry.
    await unsaved.click();
    const failure = page.locator('[data-testid="meeting-view"] [data-testid="failure"]');
    await failure.waitFor();
    assert.match(await failure.textContent(), /Fikk ikke lagret opptaket\. Sjekk at det er plass på disken\./);
    await page.mouse.move(0, 0);
    await k.screenshot('meetings-unsaved-stop');

    // With room on the disk the retry brings the record up to date and hands it to the job.
    await failure.locator('[data-testid="retry"]').click();
    await until(t, 'the record saved', () => readJson(meetingFile(k, unsavedId, 'meta.json')).status.steg !== 'tar_opp');
    assert.deepEqual(errors, []);
  } finally {
    await k.stop();
  }
});

test('a start failure handed over before the page loads shows once it listens', { timeout: 120_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ t, seed: seedMeetings });
  try {
    const page = k.page;
    await page.waitForSelector('.m-nav-item');
    await page.goto(new URL('/#/hjem', k.origin).href);
    await page.waitForSelector('[data-page="hjem"]');
    await k.emit('main', 'kvisl-mote-vis', 'mikrofon');
    await page.waitForSelector('[data-page="moter"]');
    await toast(page, 'Fant ingen mikrofon').waitFor();
    // Nothing more to await: a pause for a second notification, wrongly raised, to show.
    await page.waitForTimeout(500);
    assert.equal(await toast(page, 'Fant ingen mikrofon').count(), 1);
  } finally {
    await k.stop();
  }
});

// The cloud's meeting question route on loopback: answers every question with the same text and
// sources (one a meeting kvisla does not have, which it leaves out), and keeps what it was sent.
async function startCloudFake(answer) {
  const seen = [];
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      seen.push({ method: req.method, path: new URL(req.url, 'http://fake').pathname, headers: req.headers, body });
      const found = req.method === 'POST' && req.url === '/v1/moter/sporsmal';
      res.writeHead(found ? 200 : 404, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(found ? answer : { feil: 'ukjent' }));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, seen, close: () => server.close() };
}

// The seeded meetings belong to the account the chat signs in with, and the cloud is on at the fake.
const seedSignedInChat = (cloud, owner) => (dataDir) => {
  seedMeetings(dataDir);
  for (const id of [ids.done, ids.failed]) writeFileSync(join(dataDir, 'moter', id, 'eier'), `${owner}\n`);
  writeFileSync(join(dataDir, 'settings_store.json'),
    JSON.stringify({ settings: { onboarding_completed: true, kvisl: { sky: { paa: true, adresse: cloud.origin } } } }));
};

test('the chat over the meetings', { timeout: 120_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const cloud = await startCloudFake({
    svar: 'Dette ble bestemt:\n- Reisene kuttes med 10 prosent.\n- Kampanjen flyttes.', kilder: [ids.done, 'ukjent-mote'],
  });
  const backend = await startBackendFake({ userId: 'user-chat' });
  const k = await startKvisla({ t, seed: seedSignedInChat(cloud, 'user-chat'), env: { KVISL_TEST_BACKEND: backend.origin } });
  try {
    const page = k.page;
    await page.waitForSelector('.m-nav-item');
    await signInByEmailCode(page);
    await openPage(k);

    // Signed in with the cloud on: the answer and its one known source, from excerpts of the
    // seeded meeting sent with the signed-in token.
    await page.click('[data-testid="chat-bar"]');
    await page.waitForSelector('[data-testid="chat"]');
    await page.fill('[data-testid="chat-field"]', 'Hva ble bestemt om reiser?');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.mt-msg-answer li');
    assert.deepEqual(await page.locator('.mt-msg-answer li').allTextContents(), ['Reisene kuttes med 10 prosent.', 'Kampanjen flyttes.']);
    assert.deepEqual(await page.locator('.mt-source').allTextContents(), ['Budsjettmøte · 11. jan.']);
    const asked = cloud.seen.filter((s) => s.path === '/v1/moter/sporsmal');
    assert.equal(asked.length, 1);
    assert.match(asked[0].headers.authorization, /^Bearer access-/);
    const sent = JSON.parse(asked[0].body);
    assert.equal(sent.sporsmal, 'Hva ble bestemt om reiser?');
    assert.ok(sent.utdrag.length > 0 && sent.utdrag.every((u) => u.mote_id === ids.done), JSON.stringify(sent.utdrag));
    await page.mouse.move(0, 0);
    await k.screenshot('meetings-chat');
    await page.click('.mt-source');
    await page.waitForSelector(`[data-testid="meeting-view"][data-id="${ids.done}"]`);
    await page.getByRole('button', { name: 'Tilbake til møtene' }).click();

    // The conversation outlives the panel; an answer that comes after it was cleared is dropped.
    await page.click('[data-testid="chat-bar"]');
    assert.equal(await page.locator('.mt-msg-answer').count(), 1);
    let release;
    const held = new Promise((r) => (release = r));
    await page.route('**/__kvisla/invoke/kvisl_mote_chat', async (route) => {
      await held;
      await route.continue();
    });
    await page.fill('[data-testid="chat-field"]', 'Og reisene?');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-testid="chat-waiting"]');
    await page.getByRole('button', { name: 'Begynn på nytt' }).click();
    const answered = page.waitForResponse('**/__kvisla/invoke/kvisl_mote_chat');
    release();
    await answered;
    await until(t, 'the cloud asked again', () => cloud.seen.filter((s) => s.path === '/v1/moter/sporsmal').length === 2);
    // Nothing more to await: a pause for a message of the abandoned question, wrongly shown.
    await page.waitForTimeout(500);
    assert.equal(await page.locator('.mt-msg').count(), 0);
    assert.equal(await page.locator('[data-testid="chat-waiting"]').count(), 0);
    await page.unroute('**/__kvisla/invoke/kvisl_mote_chat');

    // Signed out, the chat needs the cloud: "krever_sky" offers the privacy section.
    assert.ok('ok' in (await invoke(page, 'kvisl_auth_sign_out')));
    await page.fill('[data-testid="chat-field"]', 'Og prisen?');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.mt-msg-error[data-code="krever_sky"]');
    // Answers reach the page in order, so the dropped one had come before this error.
    assert.equal(await page.locator('.mt-msg-answer').count(), 0);
    await page.getByRole('button', { name: 'Slå på i personvern' }).click();
    await until(t, 'the privacy section', () => page.evaluate(() => location.hash === '#/innstillinger/personvern'));
  } finally {
    await k.stop();
    backend.close();
    cloud.close();
  }
});
