// The pill page in a window of the pill's size against the real back end: events come through the
// test-only emit and from the back end itself, commands go to the real command bridge (the meeting
// commands, which this build lacks, get canned answers).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { buildDir, hasChromium, startKvisla, until } from './lib/kvisla.mjs';
import { nextFrame, settled } from './lib/pages.mjs';

const PILL = 'recording_overlay';

// Screenshots keep the window's transparency: only the pill is drawn.
async function shot(page, name) {
  const dir = join(buildDir, 'screenshots');
  mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: join(dir, `${name}.png`), omitBackground: true });
}

// Stops the page's clock a little ahead of its present. The page's time runs on while the call
// travels, so the stop lies far enough ahead for a loaded machine; the page only idles until then.
async function pauseClock(pill) {
  await pill.clock.pauseAt((await pill.evaluate(() => Date.now())) + 3000);
}

async function openPill(k, size, { clock = false } = {}) {
  const pill = await k.context.newPage();
  await pill.setViewportSize(size);
  if (clock) await pill.clock.install();
  await pill.goto(await k.entry('/src/overlay/index.html', PILL));
  await pill.waitForSelector('.pill-window');
  // the page has asked for its start state once its event stream is open
  await k.waitFor('the pill page to start', async () => (await k.calls()).some((c) => c.window === PILL && c.command === 'kvisl_pille_tilstand'));
  return pill;
}

const visual = (pill) => pill.evaluate(() => document.querySelector('.pill-window')?.dataset.visual);
const waitVisual = (pill, v) => pill.waitForSelector(`.pill-window[data-visual="${v}"]`);
const pillCalls = async (k, command) => (await k.calls()).filter((c) => c.window === PILL && c.command === command);
const label = (pill) => pill.evaluate(() => document.querySelector('.pill[role=status]')?.getAttribute('aria-label'));

// A voice: loud low bands, quiet high ones.
const voice = (gain) => [0.6, 0.7, 0.8, 0.65, 0.5, 0.55, 0.4, 0.45, 0.3, 0.35, 0.25, 0.15, 0.1, 0.05, 0, 0].map((v) => v * gain);

test('the dictation pill: shows, acknowledges, outlives an overtaken hide, reports its area', { timeout: 120_000 }, async (t) => {
  if (!hasChromium()) {
    t.skip('no Chromium');
    return;
  }
  const k = await startKvisla({ t, t });
  try {
    const pill = await openPill(k, { width: 200, height: 44 }, { clock: true });
    assert.equal(await visual(pill), 'hidden');

    await k.emit(PILL, 'show-overlay', 'recording');
    await waitVisual(pill, 'listening');
    assert.equal(await label(pill), 'Lytter');
    await until(t, 'the show to be acknowledged', async () => (await pillCalls(k, 'kvisl_overlay_shown')).length === 1);
    await k.emit(PILL, 'recording-ready');
    for (const gain of [0.6, 1, 0.9, 1.1, 0.8, 1]) await k.emit(PILL, 'mic-level', voice(gain));
    await settled(pill);
    await shot(pill, 'pill-listening');

    // The clickable area: the page reports the drawn pill; the back end, once it places the window
    // (here after a position change from the main window), clips the window to it with a margin.
    // The pill grows in as it shows, and the page reports an area again only where one of its edges
    // moves by a pixel: the last report lies within a pixel of the pill as it stands at the end.
    let areas = [];
    let box = null;
    const reported = await until(t, 'a reported area', async () => {
      areas = (await pillCalls(k, 'kvisl_pille_flate')).map((c) => c.args).filter((a) => a.w > 0);
      box = await pill.locator('.pill').boundingBox();
      const last = areas.at(-1);
      const near = (a, b) => Math.abs(a - b) < 1;
      return last && box && near(box.x, last.x) && near(box.y, last.y) && near(box.width, last.w) && near(box.height, last.h) ? last : null;
    }).catch((e) => {
      throw new Error(`${e.message}; drawn: ${JSON.stringify(box)}; reported: ${JSON.stringify(areas.slice(-5))}`);
    });
    assert.equal(Math.round(box.width), 62, JSON.stringify(box));
    const placed = await k.page.evaluate(async () => {
      const r = await fetch('/__kvisla/invoke/change_overlay_position_setting', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Kvisla-Window': 'main' },
        body: JSON.stringify({ position: 'bottom' }),
      });
      return r.json();
    });
    assert.ok(!('err' in placed), JSON.stringify(placed));
    const windowState = () =>
      fetch(`${k.origin}/test/pill-window`, { headers: { 'X-Kvisla-Secret': k.secret } }).then((r) => r.json());
    const region = await until(t, 'the pill window region', async () => {
      const w = await windowState();
      return w.region && w.bounds ? w : null;
    });
    const f = region.bounds.width / 200;
    assert.deepEqual(region.region, {
      x: Math.max(0, Math.floor((reported.x - 10) * f)),
      y: Math.max(0, Math.floor((reported.y - 10) * f)),
      width: Math.min(region.bounds.width, Math.ceil((reported.x + reported.w + 10) * f)) - Math.max(0, Math.floor((reported.x - 10) * f)),
      height: Math.min(region.bounds.height, Math.ceil((reported.y + reported.h + 10) * f)) - Math.max(0, Math.floor((reported.y - 10) * f)),
    });

    // A hide that a show overtakes within the leave animation never clears the pill. The page's
    // clock stands still, so the two events land within the 260 ms however slow the machine is.
    await pill.evaluate(() => {
      window.__cleared = false;
      const root = document.getElementById('root');
      new MutationObserver(() => {
        if (document.querySelector('.pill-window')?.dataset.visual === 'hidden') window.__cleared = true;
      }).observe(root, { subtree: true, childList: true, attributes: true });
    });
    await pauseClock(pill);
    await k.emit(PILL, 'hide-overlay');
    await pill.waitForSelector('.pill[data-collapsed="true"]');
    await pill.clock.runFor(200);
    await k.emit(PILL, 'show-overlay', 'transcribing');
    await waitVisual(pill, 'writing');
    await pill.clock.runFor(1000);
    assert.equal(await visual(pill), 'writing');
    assert.equal(await pill.evaluate(() => window.__cleared), false);
    assert.equal(await label(pill), 'Skriver …');
    await pill.clock.resume();
    await settled(pill);
    await shot(pill, 'pill-writing');

    // ...while a hide left alone clears it after the leave animation.
    await pauseClock(pill);
    await k.emit(PILL, 'hide-overlay');
    await pill.waitForSelector('.pill[data-collapsed="true"]');
    await pill.clock.runFor(259);
    assert.equal(await visual(pill), 'writing');
    await pill.clock.runFor(2);
    await waitVisual(pill, 'hidden');
    await pill.clock.resume();

    // The copied notice hugs its text in its wider window.
    await pill.setViewportSize({ width: 400, height: 60 });
    await k.emit(PILL, 'show-overlay', 'copied');
    await waitVisual(pill, 'copied');
    assert.equal(await pill.locator('.pill-notice').innerText(), 'Kopiert. Lim inn med Ctrl+V');
    // The notice shows collapsed for a frame, then grows to its text: measured once it has begun
    // to grow (its transition laid out in the next frame) and its growth has ended.
    await pill.waitForSelector('.pill[data-collapsed="false"]');
    await nextFrame(pill);
    await settled(pill);
    const notice = await pill.locator('.pill').boundingBox();
    const text = await pill.locator('.pill-notice').boundingBox();
    assert.ok(notice.width < 400 && Math.abs(notice.width - text.width) <= 1, JSON.stringify({ notice, text }));
    await shot(pill, 'pill-copied');

    // On a small screen at a large scale the back end narrows the window below the notice's width
    // (1,280 px at scale 3 with 225 % text leaves 190 CSS pixels): the notice wraps inside it.
    await pill.setViewportSize({ width: 190, height: 60 });
    await pill.waitForSelector('.pill.pill-wrapped');
    await settled(pill);
    const narrow = await pill.locator('.pill').boundingBox();
    assert.ok(narrow.x >= 4 && narrow.x + narrow.width <= 186 && narrow.y >= 0 && narrow.y + narrow.height <= 60, JSON.stringify(narrow));
    const cut = await pill.locator('.pill-notice').evaluate((el) => el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1);
    assert.equal(cut, false, 'the whole text shows');
    assert.equal(await pill.locator('.pill-notice').innerText(), 'Kopiert. Lim inn med Ctrl+V');
    await shot(pill, 'pill-copied-narrow');

    // Streaming: the live text card, and the whole window takes clicks (an empty area).
    await pill.setViewportSize({ width: 400, height: 120 });
    const before = (await pillCalls(k, 'kvisl_pille_flate')).length;
    await k.emit(PILL, 'show-overlay', 'streaming');
    await waitVisual(pill, 'streaming');
    await until(t, 'the empty area for the card', async () => {
      const later = (await pillCalls(k, 'kvisl_pille_flate')).slice(before);
      const a = later.at(-1)?.args;
      return a && a.x === 0 && a.y === 0 && a.w === 0 && a.h === 0;
    });
    await k.emit(PILL, 'recording-ready');
    for (const gain of [0.5, 1, 0.8, 1.2, 0.9]) await k.emit(PILL, 'mic-level', voice(gain));
    await k.emit(PILL, 'stream-text-event', { committed: 'Vi møtes på torsdag klokka ti for å gå gjennom', tentative: 'budsjettet for neste år' });
    await pill.waitForSelector('text=budsjettet for neste år');
    await settled(pill);
    await shot(pill, 'pill-streaming');
    // A 320 px wide screen: the window is 320 wide and the open card keeps inside it.
    await pill.setViewportSize({ width: 320, height: 120 });
    await settled(pill);
    const card = await pill.locator('.card').boundingBox();
    assert.ok(card.x >= 4 && card.x + card.width <= 316, JSON.stringify(card));
    await shot(pill, 'pill-streaming-narrow');
    // Once the card is drawn, nothing but the empty area is reported (the copied notice's last
    // frames may still report before the card arrives).
    const sinceCard = (await pillCalls(k, 'kvisl_pille_flate')).slice(before).map((c) => c.args);
    const emptied = sinceCard.findIndex((a) => a.w === 0 && a.h === 0);
    assert.deepEqual(sinceCard.slice(emptied).filter((a) => a.w > 0), []);

    // At the main window's size the pill stands at the bottom centre; the rest stays transparent.
    await pill.setViewportSize({ width: 1100, height: 720 });
    await k.emit(PILL, 'show-overlay', 'recording');
    await waitVisual(pill, 'listening');
    await k.emit(PILL, 'recording-ready');
    for (const gain of [0.7, 1, 0.9]) await k.emit(PILL, 'mic-level', voice(gain));
    await settled(pill);
    const centre = await pill.locator('.pill').boundingBox();
    assert.ok(Math.abs(centre.x + centre.width / 2 - 550) < 1, JSON.stringify(centre));
    assert.ok(centre.y + centre.height > 700 && centre.y + centre.height <= 720, JSON.stringify(centre));
    assert.equal(await pill.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgba(0, 0, 0, 0)');
    await shot(pill, 'pill-main-size');
  } finally {
    await k.stop();
  }
});

test('the meeting pill: guarded stop, a failed stop shown for 2.5 s', { timeout: 120_000 }, async (t) => {
  if (!hasChromium()) {
    t.skip('no Chromium');
    return;
  }
  const k = await startKvisla({ t, t });
  try {
    // No meeting records: the status answers null and the stop "tar_ikke_opp", which the pill
    // shows as a failed stop.
    const pill = await openPill(k, { width: 200, height: 44 }, { clock: true });

    await k.emit(PILL, 'show-overlay', 'meeting');
    await waitVisual(pill, 'meeting');
    assert.equal(await label(pill), 'Kvisla tar opp møtet');
    await pill.waitForSelector('.pill-timer:text("0:00")');
    await settled(pill);
    await shot(pill, 'pill-meeting');

    // The page's clock stands still from here: the controls open and the click lands at once.
    await pauseClock(pill);
    const body = await pill.locator('.pill').boundingBox();
    await pill.mouse.move(body.x + 20, body.y + body.height / 2);
    await pill.waitForSelector('[data-control="stop"]');
    await settled(pill); // the widening runs on real time
    const stop = await pill.locator('[data-control="stop"]').boundingBox();
    await pill.mouse.click(stop.x + stop.width / 2, stop.y + stop.height / 2);
    // The guarded stop does nothing yet, so there is nothing to await: a pause for a wrong stop.
    await pill.waitForTimeout(300);
    assert.equal((await pillCalls(k, 'kvisl_mote_stop')).length, 0);
    assert.equal(await visual(pill), 'meeting');
    assert.equal(await pill.locator('[role=tooltip]').innerText(), 'Stopp møte');
    await shot(pill, 'pill-meeting-controls');

    await pill.clock.runFor(150);
    await pill.mouse.click(stop.x + stop.width / 2, stop.y + stop.height / 2);
    await until(t, 'the stop call', async () => (await pillCalls(k, 'kvisl_mote_stop')).length === 1);
    await waitVisual(pill, 'stopfail');
    assert.equal(await pill.locator('.pill-notice').innerText(), 'Fikk ikke stoppet');
    await until(t, 'the meeting to open in the main window', async () => (await pillCalls(k, 'kvisl_mote_vis')).length === 1);
    await pill.clock.runFor(2490);
    assert.equal(await visual(pill), 'stopfail');
    await pill.clock.runFor(20);
    await waitVisual(pill, 'meeting');
  } finally {
    await k.stop();
  }
});
