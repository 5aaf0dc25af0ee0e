// The advanced page against the real back end: its rows write settings_store.json, the shortcut
// row captures keys, the live log keeps the newest 1,000 lines, the history pages and plays from
// the asset route, files are imported by the dialog and by dropping, and the debug tools run.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { buildDir, hasChromium, prepareHome, startKvisla, until } from './lib/kvisla.mjs';
import { env, owner, seedRows, sql } from './lib/history_seed.mjs';

const stored = (k) => JSON.parse(readFileSync(join(k.dataDir, 'settings_store.json'), 'utf8')).settings;
const query = sql;
const toast = (page, text) => page.waitForSelector(`[data-sonner-toast] >> text=${text}`);

async function openSection(k, id) {
  await k.page.click(`[data-section-button="${id}"]`);
  await k.page.waitForSelector(`.adv[data-section="${id}"]`);
}

function seedSettings(extra = {}) {
  return (dataDir) =>
    writeFileSync(
      join(dataDir, 'settings_store.json'),
      JSON.stringify({ settings: { onboarding_completed: true, debug_mode: true, keyboard_implementation: 'global_shortcut', audio_feedback: false, ...extra } }),
    );
}

async function openAdvanced(k) {
  await k.page.waitForSelector('.m-nav-item');
  await k.page.click('.m-nav-item[data-route="avansert"]');
  await k.page.waitForSelector('.adv');
}

test('the rows of the advanced page write their settings', { timeout: 180_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ t, env: env(), seed: seedSettings() });
  try {
    const page = k.page;
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await openAdvanced(k);
    await page.waitForSelector('[data-binding="transcribe"]');
    await page.mouse.move(0, 0);
    await k.screenshot('advanced-general');

    // Switches, selects and sliders each write their own field.
    const rows = [
      { section: 'general', setting: 'mute_while_recording', act: () => page.click('[data-setting="mute_while_recording"]'), want: true },
      { section: 'advanced', setting: 'start_hidden', act: () => page.click('input[data-setting="start_hidden"]'), want: true },
      {
        section: 'advanced',
        setting: 'overlay_style',
        act: async () => {
          await page.click('[data-setting="overlay_style"] .adv-select-button');
          await page.click('[data-setting="overlay_style"] [data-value="minimal"]');
        },
        want: 'minimal',
      },
      { section: 'debug', setting: 'paste_delay_ms', act: () => page.fill('input[data-setting="paste_delay_ms"]', '250'), want: 250 },
      { section: 'debug', setting: 'hold_threshold_ms', act: () => page.fill('input[data-setting="hold_threshold_ms"]', '650'), want: 650 },
    ];
    for (const row of rows) {
      await openSection(k, row.section);
      await row.act();
      await until(t, `${row.setting} stored`, () => stored(k)[row.setting] === row.want);
    }

    // The experimental group follows its switch.
    await openSection(k, 'advanced');
    assert.equal(await page.$('[data-row="keyboard_implementation"]'), null);
    await page.click('input[data-setting="experimental_enabled"]');
    await page.waitForSelector('[data-row="keyboard_implementation"]');
    await until(t, 'experimental stored', () => stored(k).experimental_enabled === true);
    await page.mouse.move(0, 0);
    await k.screenshot('advanced-advanced');
    await page.click('input[data-setting="experimental_enabled"]');
    await page.waitForSelector('[data-row="keyboard_implementation"]', { state: 'detached' });

    // Output device and volume wait for the sound cues.
    await openSection(k, 'general');
    assert.equal(await page.isDisabled('input[data-setting="audio_feedback_volume"]'), true);
    assert.equal(await page.isDisabled('[data-setting="selected_output_device"] .adv-select-button'), true);
    await page.click('input[data-setting="audio_feedback"]');
    await until(t, 'volume enabled', async () => !(await page.isDisabled('input[data-setting="audio_feedback_volume"]')));
    assert.equal(await page.isDisabled('[data-setting="selected_output_device"] .adv-select-button'), false);

    // The spoken languages search the language catalogue by name in the interface language;
    // Enter adds the first match and a chip's button removes it again.
    const spoken = () => stored(k).spoken_languages ?? [];
    await page.fill('[data-row="spoken_languages"] input', 'svensk');
    await page.waitForSelector('[data-language-matches] [data-language="sv"]');
    await k.screenshot('advanced-languages');
    await page.keyboard.press('Enter');
    await until(t, 'sv stored', () => spoken().includes('sv'));
    await page.click('[data-row="spoken_languages"] .adv-chip[data-language="sv"] button');
    await until(t, 'sv removed', () => spoken().length > 0 && !spoken().includes('sv'));

    // The talk key from page events: Alt, then Control, both let go, is "alt+ctrl" (which the
    // system's shortcut service refuses without a key); with F5 it is stored.
    const capture = async (keys) => {
      await page.click('[data-binding="transcribe"]');
      await page.waitForSelector('.adv-shortcut-capturing');
      for (const key of keys) await page.keyboard.down(key);
      for (const key of keys) await page.keyboard.up(key);
      await page.waitForSelector('.adv-shortcut-capturing', { state: 'detached' });
    };
    const bindingCalls = async () => (await k.calls()).filter((c) => c.command === 'change_binding').map((c) => c.args.binding);
    await capture(['Alt', 'Control']);
    await until(t, 'alt+ctrl sent', async () => (await bindingCalls()).includes('alt+ctrl'));
    await capture(['Alt', 'Control', 'F5']);
    await until(t, 'alt+ctrl+f5 stored', () => stored(k).bindings?.transcribe?.current_binding === 'alt+ctrl+f5');
    await page.waitForSelector('[data-binding="transcribe"] >> text=Alt + Ctrl + F5');

    // Through the low-level recorder: Ctrl and Shift held and let go store the modifier-only pair.
    await openSection(k, 'advanced');
    await page.click('input[data-setting="experimental_enabled"]');
    await page.click('[data-setting="keyboard_implementation"] .adv-select-button');
    await page.click('[data-setting="keyboard_implementation"] [data-value="vimse_keys"]');
    await until(t, 'vimse_keys stored', () => stored(k).keyboard_implementation === 'vimse_keys');
    await openSection(k, 'general');
    await k.desk('GET', '/test/hooked');
    await page.click('[data-binding="transcribe"]');
    await page.waitForSelector('.adv-shortcut-capturing');
    // The recorder hears keys through a hook of its own beside the program's, installed on a thread
    // that its command does not wait for: keys sent before that hook listens pass the recorder by.
    await k.desk('GET', '/test/hooked?threads=2');
    await k.desk('POST', '/test/keys', { keys: [{ key: 'ctrl_left', down: true }, { key: 'shift_left', down: true }] });
    await k.desk('POST', '/test/keys', { keys: [{ key: 'shift_left', down: false }, { key: 'ctrl_left', down: false }] });
    // The recorder names the sides of the modifiers.
    await until(t, 'ctrl_left+shift_left stored', () => stored(k).bindings?.transcribe?.current_binding === 'ctrl_left+shift_left');
    await page.waitForSelector('[data-binding="transcribe"] >> text=Left Ctrl + Left Shift');

    // The refused "alt+ctrl" left a notice; the pictures show the sections alone.
    await page.waitForSelector('[data-sonner-toast]', { state: 'detached' });
    for (const s of ['debug', 'about']) {
      await openSection(k, s);
      await page.mouse.move(0, 0);
      await k.screenshot(`advanced-${s}`);
    }
    assert.deepEqual(errors, []);
  } finally {
    await k.stop();
  }
});

test('the live log shows exactly the newest 1,000 of 1,200 lines', { timeout: 120_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  // At the level "error" the back end's own records stay away from the page, so the list holds
  // only the test's lines.
  const k = await startKvisla({ t, env: env(), seed: seedSettings({ log_level: 'error' }) });
  try {
    const page = k.page;
    await openAdvanced(k);
    await openSection(k, 'debug');
    await page.waitForSelector('[data-logs]');
    // A second stream of the main window's events, to time the burst as the page receives it.
    await page.evaluate(() => {
      const heard = { count: 0, first: 0, last: 0 };
      window.__heardLogs = heard;
      const source = new EventSource('/__kvisla/events?window=main');
      window.__logStream = source;
      source.addEventListener('log://log', () => {
        heard.count += 1;
        if (heard.count === 1) heard.first = performance.now();
        heard.last = performance.now();
      });
      return new Promise((resolve) => source.addEventListener('open', resolve, { once: true }));
    });
    const payloads = Array.from({ length: 1200 }, (_, i) => ({ level: 3, message: `linje ${i}` }));
    const started = Date.now();
    await k.emitMany('main', 'log://log', payloads);
    const sent = Date.now() - started;
    await until(t, 'the burst received', async () => (await page.evaluate(() => window.__heardLogs.count)) === 1200);
    const heard = await page.evaluate(() => {
      window.__logStream.close();
      return window.__heardLogs;
    });
    const span = Math.round(heard.last - heard.first);
    t.diagnostic(`1,200 records sent in ${sent} ms, received over ${span} ms`);
    assert.ok(span < 1000, `the 1,200 records arrived over ${span} ms`);
    await until(t, '1,000 lines', async () => (await page.$$('[data-log-line]')).length === 1000 &&
      (await page.$$eval('[data-log-line] .adv-log-message', (m) => m.at(-1)?.textContent === 'linje 1199')));
    const messages = await page.$$eval('[data-log-line] .adv-log-message', (m) => m.map((x) => x.textContent));
    assert.deepEqual(messages, payloads.slice(200).map((p) => p.message));
    await page.locator('[data-logs]').scrollIntoViewIfNeeded();
    await page.mouse.move(0, 0);
    await k.screenshot('advanced-logs');
  } finally {
    await k.stop();
  }
});

test('the history pages, stars, plays from the asset route and imports files', { timeout: 240_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const home = prepareHome();
  const wav = join(home, 'tone.wav');
  // About 3.4 s of sound (lead and tail are in ms), so the picture usually catches it playing.
  execFileSync(join(buildDir, 'bin', 'kvisl-tone'), ['--lead', '1000', '--tail', '2000', '-o', wav, 'hei', 'der']);
  const text = join(home, 'notat.txt');
  writeFileSync(text, 'ikke lyd');
  const k = await startKvisla({ t,
    home,
    env: env({ KVISL_TEST_OPEN_PATHS: `${wav}\n${text}` }),
    seed: seedSettings({ selected_model: 'kvisl-tone-test' }),
  });
  try {
    const page = k.page;
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    seedRows(k.dataDir, 45);
    // The newest row's recording is on disk.
    const newest = query(k.dataDir, `SELECT id || ' ' || file_name FROM transcription_history WHERE eier = '${owner}' ORDER BY id DESC LIMIT 1;`).trim().split(' ');
    execFileSync('cp', [wav, join(k.dataDir, 'recordings', newest[1])]);

    await openAdvanced(k);
    await openSection(k, 'history');
    await until(t, '30 rows', async () => (await page.$$('.hist-row')).length === 30);
    await page.$eval('.hist-sentinel', (el) => el.scrollIntoView());
    await until(t, '45 rows', async () => (await page.$$('.hist-row')).length === 45);

    // A star is stored.
    const id = newest[0];
    await page.click(`[data-star="${id}"]`);
    await until(t, 'saved in history.db', () => query(k.dataDir, `SELECT saved FROM transcription_history WHERE id = ${id};`).trim() === '1');

    // The newest row plays from the asset route.
    await page.$eval('.hist-row', (el) => el.scrollIntoView());
    // What the player goes through is recorded in the page from before the press: on a slow
    // machine the whole sound can be over before a look from here would see it play.
    await page.evaluate((id) => {
      const player = document.querySelector(`.hist-row[data-entry="${id}"] .hist-player`);
      const audio = player.querySelector('audio');
      const seen = { marked: false, playing: false, ended: false, unmarkedAfterEnd: false };
      window.__player = seen;
      new MutationObserver(() => {
        if (player.hasAttribute('data-playing')) seen.marked = true;
        else if (seen.ended) seen.unmarkedAfterEnd = true;
      }).observe(player, { attributes: true, attributeFilter: ['data-playing'] });
      audio.addEventListener('playing', () => { seen.playing = true; });
      audio.addEventListener('ended', () => {
        seen.ended = true;
        if (!player.hasAttribute('data-playing')) seen.unmarkedAfterEnd = true;
      });
    }, id);
    await page.click(`.hist-row[data-entry="${id}"] .hist-play`);
    await page.waitForFunction(() => window.__player.marked && window.__player.playing);
    await page.mouse.move(0, 0);
    await k.screenshot('advanced-history-playing');
    // It plays to the end, and the player is ready to play again.
    await page.waitForFunction(() => window.__player.ended && window.__player.unmarkedAfterEnd);
    const ended = await page.$eval(`.hist-row[data-entry="${id}"] .hist-player`, (player) => {
      const audio = player.querySelector('audio');
      return { at: audio.currentTime, duration: audio.duration, label: player.querySelector('.hist-play').getAttribute('aria-label'),
        times: [...player.querySelectorAll('.hist-time')].map((t) => t.textContent) };
    });
    // The whole file came through the route: lead and tail alone are 3 s.
    assert.ok(ended.duration > 3, `the sound lasts ${ended.duration} s`);
    assert.equal(ended.at, ended.duration);
    assert.equal(ended.label, 'Play');
    assert.equal(ended.times[0], ended.times[1]);

    // The route reads nothing outside the recordings folder.
    const status = (path) => page.evaluate(async (p) => (await fetch('/__kvisla/asset?path=' + encodeURIComponent(p))).status, path);
    assert.equal(await status(join(k.dataDir, 'recordings', newest[1])), 200);
    assert.equal(await status(join(k.dataDir, 'history.db')), 403);
    assert.equal(await status(join(k.dataDir, 'recordings', '..', 'settings_store.json')), 403);

    // The scripted dialog's two files: one new row and one refusal.
    const before = Number(query(k.dataDir, 'SELECT COUNT(*) FROM transcription_history;').trim());
    await page.click('[data-action="import"]');
    await toast(page, 'notat.txt kan ikke transkriberes');
    await until(t, 'one new row', () => Number(query(k.dataDir, 'SELECT COUNT(*) FROM transcription_history;').trim()) === before + 1);
    assert.equal((await page.$$('[data-sonner-toast] >> text=kan ikke transkriberes')).length, 1);
    // Its notice goes first, so the drop's own refusal can be counted and the picture is clear.
    await page.waitForSelector('[data-sonner-toast]', { state: 'detached' });

    // Dropped on the page from another section: the overlay, then the same import, and history opens.
    await openSection(k, 'about');
    await k.dragDrop({ type: 'enter', paths: [wav, text] });
    await page.waitForSelector('[data-drop-overlay]');
    await k.screenshot('advanced-drop');
    await k.dragDrop({ type: 'drop', paths: [wav, text] });
    await page.waitForSelector('[data-drop-overlay]', { state: 'detached' });
    await until(t, 'two new rows', () => Number(query(k.dataDir, 'SELECT COUNT(*) FROM transcription_history;').trim()) === before + 2);
    await page.waitForSelector('.adv[data-section="history"]');
    assert.equal((await page.$$('[data-sonner-toast] >> text=notat.txt kan ikke transkriberes')).length, 1);
    assert.deepEqual(errors, []);
  } finally {
    await k.stop();
    // The home was made here, for the files to import beside the data folder: stop() keeps it.
    rmSync(home, { recursive: true, force: true });
  }
});

test('the debug tools run the onboarding again and the model migration', { timeout: 120_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ t, env: env(), seed: seedSettings() });
  try {
    const page = k.page;
    await openAdvanced(k);
    await openSection(k, 'debug');
    await page.click('[data-action="model-migration"]');
    await toast(page, 'Ingen modeller må byttes ut');
    await page.click('[data-action="onboarding-run"]');
    await page.waitForSelector('.m-shell', { state: 'detached' });
    assert.equal(await page.$('.adv'), null);
  } finally {
    await k.stop();
  }
});

// On Linux the paste methods end with the external script: chosen, it shows the script's field,
// which keeps a script the user can run and refuses, in the user's words, one that cannot run.
test('the external script is chosen as the page offers it and its path is judged', { timeout: 120_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ t, env: env(), seed: seedSettings() });
  try {
    const page = k.page;
    await page.context().addInitScript(() => {
      window.__KVISLA_PLATFORM__ = 'linux';
    });
    await page.reload();
    await openAdvanced(k);
    await openSection(k, 'advanced');
    await page.click('[data-setting="paste_method"] .adv-select-button');
    await page.click('[data-setting="paste_method"] [data-value="external_script"]');
    await until(t, 'the method stored', () => stored(k).paste_method === 'external_script');
    const field = 'input[data-setting="external_script_path"]';
    await page.waitForSelector(field);

    const plain = join(k.home, 'notat.txt');
    writeFileSync(plain, '#!/bin/sh\n');
    await page.fill(field, plain);
    await page.press(field, 'Enter');
    await toast(page, 'Filen kan ikke kjøres som et skript');
    assert.equal(stored(k).external_script_path ?? null, null);

    const script = join(k.home, 'lim inn.sh');
    writeFileSync(script, '#!/bin/sh\n', { mode: 0o700 });
    await page.fill(field, script);
    await page.press(field, 'Enter');
    await until(t, 'the script stored', () => stored(k).external_script_path === script);
    assert.equal(stored(k).paste_method, 'external_script');
  } finally {
    await k.stop();
  }
});
