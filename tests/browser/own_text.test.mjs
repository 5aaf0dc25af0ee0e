// What the user or the program wrote, at its most awkward, in every place a page shows it: a word
// with no break in it (an address, a path), right-to-left text and many lines, in the history, a
// meeting's title, participants, transcript, minutes and notes, a folder's name, the notes, the
// word list and a notification. At every size each page stays within the window's width (nothing
// scrolls sideways), no text spills out of its box or runs into other text. Each page leaves a
// picture at each size (own-<page>-<width>.png). The layout does not change with the scheme: the
// light one alone is looked at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { hasChromium, invoke, startKvisla } from './lib/kvisla.mjs';
import { env, seedRows, seedStats } from './lib/history_seed.mjs';
import { fixedNow, meeting, minutes, write } from './lib/meeting_seed.mjs';
import { overflowing, overlapping, sideways } from './lib/page_checks.mjs';
import { modelLoaded, settled, show, sizes, smallSizes } from './lib/pages.mjs';

// No break in 120 characters: wider than any box of any page at 14 px.
const long = 'https://intranett.eksempel.no/prosjekter/2027/kontorsystemet/leverandøravtalen-endelig-versjon-med-alle-vedlegg.pdf';
const rtl = 'اجتماع الميزانية للربع الأول עם צוות המכירות';
const lines = (n, what) => Array.from({ length: n }, (_, i) => `${what} ${i + 1}`).join('\n');
const at = (iso) => new Date(iso).getTime();

const folder = { id: 'm_0000eeee', navn: `Prosjektmappe${long.replace(/\W/g, '')}`, opprettet: at('2027-01-01T10:00:00Z') };
const ids = { long: '20270111-090000-ee11', rtl: '20270111-080000-ee22' };
const point = (tekst, more = {}) => ({ tekst, ...more });
const ownMinutes = {
  ...minutes,
  sammendrag: `Vi gikk gjennom ${long} og ${rtl}.`,
  tldr: long,
  kort: `${long}\n${rtl}`,
  seksjoner: [{ tittel: long, punkter: [point(long, { under: [rtl, long] })] }],
  besluttet: [point(long, { beslutning: true, tidligere: long, sitat: long, tid: '00:42', kilde_segment: 'S0002' })],
  neste_steg: [{ hvem: long, tekst: `${rtl} ${long}`, frist: long, kilde_segment: 'S0003', tid: '01:05', sitat: long }],
  apne: [point(long), point(rtl)],
};
const transcript = [`[S0001 ~00:00] ${long}`, `[S0002 ~00:42] ${rtl}`, `[S0003 ~01:05] ${long} ${rtl}`,
  ...Array.from({ length: 30 }, (_, i) => `[S${String(i + 4).padStart(4, '0')} ~0${Math.floor(i / 10) + 2}:${String((i % 10) * 5).padStart(2, '0')}] Linje ${i + 1}`)].join('\n') + '\n';

function seed(dataDir) {
  writeFileSync(join(dataDir, 'settings_store.json'), JSON.stringify({ settings: {
    onboarding_completed: true, selected_model: 'kvisl-tone-test', spoken_languages: ['nb', 'en'], audio_feedback: false,
  } }));
  const moter = join(dataDir, 'moter');
  meeting(dataDir, ids.long, { tittel: `${long} ${rtl}`, startet: at('2027-01-11T08:00:00Z'), varighet_s: 2700,
    status: { steg: 'ferdig' }, deltakere: `${long}, ${rtl}, ${Array.from({ length: 12 }, (_, i) => `Deltaker Nummer${i + 1}`).join(', ')}` }, {
    'referat.json': ownMinutes,
    'transkript.txt': transcript,
    'talere.json': { segmenter: { S0001: 'andre', S0002: 'deg', S0003: 'andre' } },
    'notater.txt': `${long}\n${rtl}\n${lines(30, 'Notat')}`,
  });
  meeting(dataDir, ids.rtl, { tittel: rtl, startet: at('2027-01-11T07:00:00Z'), varighet_s: 1500,
    status: { steg: 'feilet', feil: 'ingen_modell' }, mappe: folder.id, deltakere: `${rtl}\n${long}` });
  write(moter, 'mapper.json', [folder]);
}

// History rows: the newest the long word, then right-to-left text, then many lines.
const history = (i) => [long, `${rtl} ${long}`, lines(40, 'Linje')][i - 1] ?? `Tekst nummer ${i} om prosjektmøtet i morgen`;

const pages = [
  { name: 'hjem', route: '#/hjem', ready: '[data-page="hjem"] .h-row', seen: '.h-recent' },
  { name: 'moter', route: '#/moter', ready: '[data-page="moter"] [data-testid="mote-row"]' },
  ...['summary', 'transcript', 'notes'].map((tab) => ({ name: `mote-${tab}`, route: '#/moter', ready: '[data-page="moter"] [data-testid="mote-row"]',
    seen: tab === 'summary' ? null : '.mt-tab-body',
    then: async (page) => {
      await page.locator(`[data-row-id="${ids.long}"]`).click();
      await page.waitForSelector('[data-page="moter"][data-view="mote"]');
      await page.click(`[data-view-tab="${tab}"]`);
      await page.waitForSelector(`[data-view-tab="${tab}"][aria-selected="true"]`);
    } })),
  { name: 'notater', route: '#/notater', ready: '[data-page="notater"] [data-testid="notes-list"] button.n-row' },
  { name: 'mapper', route: '#/moter', ready: '[data-page="moter"] [data-testid="mote-row"]',
    then: async (page) => {
      await page.getByRole('tab', { name: 'Mapper' }).click();
      await page.waitForSelector(`[data-folder-id="${folder.id}"]`);
    } },
  { name: 'ordliste', route: '#/ordliste', ready: '[data-page="ordliste"] .w-written' },
  { name: 'mappe', route: '#/moter', ready: '[data-page="moter"] [data-testid="mote-row"]',
    then: async (page) => {
      await page.getByRole('tab', { name: 'Mapper' }).click();
      await page.click(`[data-folder-id="${folder.id}"] .mt-folder-open`);
      await page.waitForSelector(`[data-row-id="${ids.rtl}"]`);
    } },
];

// A notification's own boxes: the toaster is left out of the page's checks (it stands over the
// page and moves), so its text is held to its card here, and the card to the window.
const notificationFaults = (page) => page.evaluate(() => {
  const faults = [];
  for (const toast of document.querySelectorAll('[data-sonner-toast]')) {
    const box = toast.getBoundingClientRect();
    if (box.left < -1 || box.right > innerWidth + 1) faults.push(`the notification leaves the window (${Math.round(box.left)}..${Math.round(box.right)} of ${innerWidth})`);
    for (const el of toast.querySelectorAll('*')) {
      if (![...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim())) continue;
      if (el.scrollWidth > el.clientWidth + 1 && el.clientWidth > 0) faults.push(`${el.tagName.toLowerCase()}.${[...el.classList].join('.')} in the notification spills (${el.scrollWidth} > ${el.clientWidth})`);
      const r = el.getBoundingClientRect();
      if (r.width > 0 && (r.left < box.left - 1 || r.right > box.right + 1)) faults.push(`${el.tagName.toLowerCase()} leaves the notification (${Math.round(r.left)}..${Math.round(r.right)} in ${Math.round(box.left)}..${Math.round(box.right)})`);
    }
  }
  return faults;
});

test('the user\'s own text, long, right to left and many lines, stays in its box on every page at every size', { timeout: 240_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ t, env: env(), seed });
  try {
    seedRows(k.dataDir, 6, history);
    seedStats(k.dataDir);
    const page = k.page;
    await page.emulateMedia({ reducedMotion: 'reduce', colorScheme: 'light' });
    await page.clock.install({ time: fixedNow });
    await page.reload();
    await modelLoaded(t, k);
    for (const tekst of [`${long}\n${rtl}`, `${rtl}\n${long}`, `Mange linjer\n${lines(60, 'Linje')}`]) {
      const note = (await invoke(page, 'kvisl_notat_ny')).ok;
      assert.ok(note, 'a new note');
      assert.ok((await invoke(page, 'kvisl_notat_lagre', { id: note.id, tekst })).ok, 'the note saved');
    }
    for (const written of [long, rtl, 'Kvisla']) assert.ok('ok' in (await invoke(page, 'kvisl_dict_add', { entry: { kind: 'ord', written, spoken: [] } })), `${written} added`);

    const faults = [];
    let route = null;
    for (const p of pages) {
      await page.setViewportSize(sizes[0]);
      // A view of the meetings page after another: the same address would leave the page as it stands.
      if (p.route === route) {
        await page.evaluate(() => (location.hash = '#/hjem'));
        await page.waitForSelector('[data-page="hjem"]');
      }
      route = p.route;
      await show(k, p);
      for (const size of [...sizes, ...smallSizes]) {
        await page.setViewportSize(size);
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        await settled(page);
        // The picture shows the part that holds the seeded text where it lies below the first screen.
        if (p.seen) await page.locator(p.seen).evaluate((e) => e.scrollIntoView({ block: 'start' }));
        await k.screenshot(`own-${p.name}-${size.width}`);
        for (const f of [...(await overflowing(page)), ...(await sideways(page)), ...(await overlapping(page))]) faults.push(`${p.name} at ${size.width}: ${f}`);
        if (p.name === 'hjem') {
          // The program's own text: an engine's error as it gave it.
          await k.emit('main', 'transcription-error', `${long} ${rtl}`);
          await page.waitForSelector('[data-sonner-toast]');
          await page.hover('[data-sonner-toast]');
          await settled(page);
          await k.screenshot(`own-varsel-${size.width}`);
          for (const f of await notificationFaults(page)) faults.push(`notification at ${size.width}: ${f}`);
          await page.mouse.move(0, 0);
          await page.evaluate(() => document.querySelectorAll('[data-sonner-toast] [data-close-button], [data-sonner-toast] button[aria-label]').forEach((b) => b.click()));
          await page.clock.runFor(10_000);
          await page.waitForSelector('[data-sonner-toast]', { state: 'detached' });
        }
      }
    }
    assert.equal(faults.length, 0, `\n${faults.join('\n')}`);
  } finally {
    await k.stop();
  }
});
