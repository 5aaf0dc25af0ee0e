// What the user or the program wrote, at its most awkward, in every place a page shows it: a word
// with no break in it (an address, a path), right-to-left text and many lines, in the history (the
// home page's and the advanced page's), a meeting's title, participants, transcript (one without
// speakers too), minutes and notes, a folder's name, the notes, the word list and its suggestions,
// the advanced page's own words, a notification, and the signed-in account's address in the
// sidebar, the settings (the account and the calendar's account) and the onboarding's steps. At
// every size each page stays within the window's width (nothing scrolls sideways), no text spills
// out of its box or runs into other text, no field leaves its card, the sidebar keeps its width,
// many lines keep their lines and right-to-left text starts at its own side. In both schemes axe
// finds nothing (its colour rules at every size, all its rules at the first), and at 1100 and 320
// px the pages hold under forced colours in both palettes. Each page leaves a picture at each
// size and scheme (own-<page>-<width>[-dark].png, forced-own-<page>-<width>[-dark].png).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { hasChromium, invoke, startKvisla } from './lib/kvisla.mjs';
import { signInByEmailCode, startBackendFake } from './lib/backend_fake.mjs';
import { env, owner, seedRows, seedStats } from './lib/history_seed.mjs';
import { fixedNow, meeting, minutes, write } from './lib/meeting_seed.mjs';
import { forcedFaults, useForcedColours } from './lib/forced_colours.mjs';
import { axeFindings, outOfBounds, overflowing, overlapping, sideways, useScheme } from './lib/page_checks.mjs';
import { modelLoaded, onboardingSteps, onSeveral, resize, settled, show, sizes, smallSizes } from './lib/pages.mjs';

// No break in 120 characters: wider than any box of any page at 14 px.
const long = 'https://intranett.eksempel.no/prosjekter/2027/kontorsystemet/leverandøravtalen-endelig-versjon-med-alle-vedlegg.pdf';
const rtl = 'اجتماع الميزانية للربع الأول עם צוות המכירות';
const lines = (n, what) => Array.from({ length: n }, (_, i) => `${what} ${i + 1}`).join('\n');
const at = (iso) => new Date(iso).getTime();
// The account's address: 97 characters with no break, an address as an organisation gives them.
const address = 'fornavn.mellomnavn.etternavn.andre-etternavn@avdeling-for-digitalisering.helse-og-omsorg.example.no';
// The advanced page's own words: one at the page's own limit of 50 characters, one stored longer
// (by an older version or by hand).
const ownWords = ['Leverandøravtalekontorsystemetprosjektetsluttrapport'.slice(0, 50), `Kontorsystem${'a'.repeat(188)}`, rtl, `${rtl.split(' ')[0]} 2027-01-11`];
// A word that starts with Arabic and holds a date: the date reads from its start in the reading
// direction of the chip it stands in.
const date = '2027-01-11';
const datedWord = `${rtl.split(' ')[0]} ${date}`;

const allSizes = [...sizes, ...smallSizes];
const forcedSizes = [allSizes[0], allSizes.at(-1)];
const other = (scheme) => (scheme === 'light' ? 'dark' : 'light');
const suffix = (scheme) => (scheme === 'dark' ? '-dark' : '');
const colourRules = ['color-contrast', 'link-in-text-block'];

const folder = { id: 'm_0000eeee', navn: `Prosjektmappe${long.replace(/\W/g, '')}`, opprettet: at('2027-01-01T10:00:00Z') };
const ids = { long: '20270111-090000-ee11', rtl: '20270111-080000-ee22', bare: '20270111-070000-ee33' };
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
    onboarding_completed: true, selected_model: 'kvisl-tone-test', spoken_languages: ['nb', 'en'], audio_feedback: false, debug_mode: true,
    custom_words: ownWords,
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
  // A transcript whose speakers were never told apart: no speakers' file.
  meeting(dataDir, ids.bare, { tittel: 'Uten talere', startet: at('2027-01-11T06:00:00Z'), varighet_s: 600,
    status: { steg: 'ferdig' }, deltakere: '' }, { 'transkript.txt': `[S0001 ~00:00] ${long}\n[S0002 ~00:20] ${rtl}\n` });
  write(moter, 'mapper.json', [folder]);
}

// History rows: the newest the long word, then right-to-left text, then many lines, then 500.
const history = (i) => [long, `${rtl} ${long}`, lines(40, 'Linje'), lines(500, 'Linje')][i - 1] ?? `Tekst nummer ${i} om prosjektmøtet i morgen`;

const transcriptOf = (id, name) => ({ name, route: '#/moter', ready: '[data-page="moter"] [data-testid="mote-row"]', seen: '.mt-tab-body',
  then: async (page) => {
    await page.locator(`[data-row-id="${id}"]`).click();
    await page.waitForSelector('[data-page="moter"][data-view="mote"]');
    await page.click('[data-view-tab="transcript"]');
    await page.waitForSelector('[data-view-tab="transcript"][aria-selected="true"]');
    await page.waitForSelector('[data-testid="transcript"]');
  } });
const advanced = (section, name, shown) => ({ name, route: '#/avansert', ready: '.adv', seen: `.adv[data-section="${section}"] ${shown}`,
  then: async (page) => {
    await page.click(`[data-section-button="${section}"]`);
    await page.waitForSelector(`.adv[data-section="${section}"] ${shown}`);
  } });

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
  transcriptOf(ids.bare, 'mote-uten-talere'),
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
  { name: 'konto', route: '#/innstillinger/konto', ready: '[data-page="innstillinger"] [data-testid="identity"]', seen: '[data-testid="identity"]' },
  { name: 'koblinger', route: '#/innstillinger/koblinger', ready: '[data-page="innstillinger"] [data-testid="calendar-block"] .kb-who', seen: '[data-testid="calendar-block"]' },
  advanced('history', 'avansert-historikk', '.hist-row'),
  advanced('advanced', 'avansert-ord', '[data-row="custom_words"] .adv-chip'),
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

// What the seeded text itself must show, wherever it stands: the sidebar as wide as it is set to
// be whatever the account's address, the whole address in the account line's title where the line
// shortens it, many lines each on a line of its own, right-to-left text starting at its own side
// of its box, and the word list's date read from its start.
const ownTextFaults = (page, [rtlWord, address, date]) => page.evaluate(([rtlWord, address, date]) => {
  const faults = [];
  const sidebar = document.querySelector('.m-sidebar');
  if (sidebar) {
    const set = parseFloat(getComputedStyle(sidebar).flexBasis);
    const width = sidebar.getBoundingClientRect().width;
    if (width > set + 1) faults.push(`the sidebar is ${Math.round(width)} px wide where it is set to ${set}`);
    const account = document.querySelector('.m-account');
    if (account && account.textContent.includes(address) && account.title !== address && account.querySelector('[title]')?.title !== address)
      faults.push('the account line does not give the whole address in its title');
  }
  const shown = (el) => el.checkVisibility({ visibilityProperty: true }) && !el.closest('[aria-hidden="true"], [hidden], .sr-only');
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const el = node.parentElement;
    if (!el || !shown(el) || el.closest('textarea, input')) continue;
    const text = node.textContent;
    const range = (from, to) => {
      const r = document.createRange();
      r.setStart(node, from);
      r.setEnd(node, to);
      return r.getBoundingClientRect();
    };
    // Many lines: the second starts below the first.
    const second = text.indexOf('\nLinje 2\n');
    if (second >= 0 && text.startsWith('Linje 1\n')) {
      const one = range(0, 7);
      const two = range(second + 1, second + 8);
      if (two.height > 0 && two.top < one.bottom - 1) faults.push(`«Linje 1» and «Linje 2» of ${el.tagName.toLowerCase()}.${el.classList[0] ?? ''} run together on one line`);
    }
    // A block that starts with right-to-left text lays it out from its right.
    if (text.trimStart().startsWith(rtlWord)) {
      const box = el.getBoundingClientRect();
      const s = getComputedStyle(el);
      const from = text.indexOf(rtlWord);
      const first = range(from, from + rtlWord.length);
      const right = box.right - parseFloat(s.paddingRight) - parseFloat(s.borderRightWidth);
      const block = !/^inline/.test(s.display) && s.textAlign !== 'center' && el.childNodes.length === 1;
      if (block && first.width > 0 && first.right < right - 2 && first.bottom <= box.bottom)
        faults.push(`«${text.trim().slice(0, 20)}» in ${el.tagName.toLowerCase()}.${el.classList[0] ?? ''} starts ${Math.round(right - first.right)} px from its own side`);
    }
  }
  // The date in a chip: its year stands before its day as the chip is read, from its start.
  for (const chip of document.querySelectorAll('.w-word, .w-chip, .adv-chip')) {
    const rtl = getComputedStyle(chip).direction === 'rtl';
    const w = document.createTreeWalker(chip, NodeFilter.SHOW_TEXT);
    for (let node = w.nextNode(); node; node = w.nextNode()) {
      const i = node.textContent.indexOf(date);
      if (i < 0) continue;
      const r = (a, b) => {
        const x = document.createRange();
        x.setStart(node, a);
        x.setEnd(node, b);
        return x.getBoundingClientRect();
      };
      const year = r(i, i + 4);
      const day = r(i + date.length - 2, i + date.length);
      if (year.width > 0 && (rtl ? year.left < day.left : year.left > day.left)) faults.push(`the chip «${chip.textContent.trim().slice(0, 40)}» shows ${date} as ${date.split('-').reverse().join('-')}`);
    }
  }
  return faults;
}, [rtlWord, address, date]);

const layoutFaults = async (page) => [...(await overflowing(page)), ...(await sideways(page)), ...(await overlapping(page)), ...(await outOfBounds(page)),
  ...(await ownTextFaults(page, [rtl.split(' ')[0], address, date]))];

// Each size: the layout once, then both schemes (a picture and axe in each), and at the sizes of
// forced colours both palettes. `shoot` names the pictures; `before` readies each picture.
async function checkAllSizes(k, { name, at: where, state }, faults, before = async () => {}) {
  const page = k.page;
  for (const size of allSizes) {
    await resize(page, size);
    await before(size);
    const at = `${where} at ${size.width}`;
    for (const f of await layoutFaults(page)) faults.push(`${at}: ${f}`);
    for (const s of [state.scheme, other(state.scheme)]) {
      const first = s === state.scheme;
      if (!first) await useScheme(page, (state.scheme = s));
      await before(size);
      await k.screenshot(`own-${name}-${size.width}${suffix(s)}`);
      for (const f of await axeFindings(page, first && size === allSizes[0] ? undefined : colourRules)) faults.push(`${at}, ${s}: ${f}`);
    }
    if (forcedSizes.includes(size)) {
      await useForcedColours(page, true);
      for (const s of [state.scheme, other(state.scheme)]) {
        if (s !== state.scheme) await useScheme(page, (state.scheme = s));
        await before(size);
        await k.screenshot(`forced-own-${name}-${size.width}${suffix(s)}`);
        for (const f of await forcedFaults(page)) faults.push(`${at}, forced colours, ${s}: ${f}`);
      }
      await useForcedColours(page, false);
    }
  }
}

// The calendar connected to an account of the user's long address: its status as the back end
// gives it (the connection itself is the calendar test's).
const calendarConnected = (page) => page.route('**/__kvisla/invoke/kvisl_kalender_status', (route) => route.fulfill({
  contentType: 'application/json',
  body: JSON.stringify({ ok: { tilkoblet: true, leverandor: 'microsoft', epost: address, tilgjengelig: ['microsoft', 'google'], utlopt: false, hentet: null } }),
}));

describe('the user\'s own text on every page', { concurrency: true }, () => {
  test('the user\'s own text, long, right to left and many lines, stays in its box on every page at every size, signed in, in both schemes', { timeout: 300_000 }, async (t) => {
    if (!hasChromium()) return t.skip('no Chromium');
    // The account the seed's history belongs to, signed in under the long address.
    const backend = await startBackendFake({ email: address, userId: owner });
    const states = new Map();
    const start = async () => {
      const k = await startKvisla({ t, env: env({ KVISL_TEST_BACKEND: backend.origin, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus' }), seed });
      const page = k.page;
      seedRows(k.dataDir, 6, history);
      seedStats(k.dataDir);
      await signInByEmailCode(page, address);
      await calendarConnected(page);
      await page.emulateMedia({ reducedMotion: 'reduce' });
      await page.clock.install({ time: fixedNow });
      await page.reload();
      await modelLoaded(t, k);
      for (const tekst of [`${long}\n${rtl}`, `${rtl}\n${long}`, `Mange linjer\n${lines(60, 'Linje')}`]) {
        const note = (await invoke(page, 'kvisl_notat_ny')).ok;
        assert.ok(note, 'a new note');
        assert.ok((await invoke(page, 'kvisl_notat_lagre', { id: note.id, tekst })).ok, 'the note saved');
      }
      for (const written of [long, rtl, datedWord, 'Kvisla']) assert.ok('ok' in (await invoke(page, 'kvisl_dict_add', { entry: { kind: 'ord', written, spoken: [] } })), `${written} added`);
      const state = { scheme: 'light' };
      await useScheme(page, 'light');
      states.set(k, state);
      return k;
    };
    const faultsOf = new Map(pages.map((p) => [p, []]));
    try {
      await onSeveral(pages, start, async (k, p) => {
        const page = k.page;
        const faults = faultsOf.get(p);
        await page.setViewportSize(allSizes[0]);
        // A view of the meetings page after another: the same address would leave the page as it stands.
        const state = states.get(k);
        if (p.route === state.route) {
          await page.evaluate(() => (location.hash = '#/hjem'));
          await page.waitForSelector('[data-page="hjem"]');
        }
        state.route = p.route;
        await show(k, p);
        // The picture shows the part that holds the seeded text where it lies below the first screen,
        // and the account's line at the sidebar's foot.
        const before = async () => {
          if (p.seen) await page.locator(p.seen).first().evaluate((e) => e.scrollIntoView({ block: 'start' }));
          await page.evaluate(() => document.querySelector('.m-account')?.scrollIntoView({ block: 'nearest' }));
        };
        await checkAllSizes(k, { name: p.name, at: p.name, state }, faults, before);
        if (p.name === 'hjem') {
          for (const size of allSizes) {
            await resize(page, size);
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
      });
    } finally {
      backend.close();
    }
    const faults = [...faultsOf.values()].flat();
    assert.equal(faults.length, 0, `\n${faults.join('\n')}`);
  });

  test('every onboarding step holds the signed-in account\'s address at every size, in both schemes', { timeout: 240_000 }, async (t) => {
    if (!hasChromium()) return t.skip('no Chromium');
    const backend = await startBackendFake({ email: address });
    const steps = [...onboardingSteps.slice(0, 3), 'kanal', ...onboardingSteps.slice(3)];
    const faultsOf = new Map(steps.map((s) => [s, []]));
    const states = new Map();
    const start = async () => {
      const k = await startKvisla({ t, onboarded: false, env: { KVISL_TEST_DESKTOP: '1', HF_ENDPOINT: 'http://127.0.0.1:9', KVISL_TEST_BACKEND: backend.origin,
        DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus' } });
      await signInByEmailCode(k.page, address);
      await k.page.emulateMedia({ reducedMotion: 'reduce' });
      await useScheme(k.page, 'light');
      states.set(k, { scheme: 'light' });
      return k;
    };
    try {
      await onSeveral(steps, start, async (k, step) => {
        const page = k.page;
        await page.setViewportSize(allSizes[0]);
        await page.goto(`${k.origin}/?window=main#/onboarding/${step}/1`);
        await page.reload();
        await page.waitForSelector(`[data-screen="flow"][data-step="${step}"]`);
        if (step === 'konto') await page.waitForSelector('.ob-konto[data-state="signed-in"]');
        await page.mouse.move(0, 0);
        await settled(page);
        await checkAllSizes(k, { name: `onboarding-${step}`, at: step, state: states.get(k) }, faultsOf.get(step));
      });
    } finally {
      backend.close();
    }
    const faults = [...faultsOf.values()].flat();
    assert.equal(faults.length, 0, `\n${faults.join('\n')}`);
  });
});
