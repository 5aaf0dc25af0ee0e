// The main window's start check and the screens before the shell, against the real back end:
// settings and the microphone consent store are seeded in the data folder; answers the back end
// cannot give here are served at the page's command bridge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { hasChromium, startKvisla, until } from './lib/kvisla.mjs';

const consentKey = 'Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone';

function seedSettings(dataDir, settings) {
  writeFileSync(join(dataDir, 'settings_store.json'), JSON.stringify({ settings }));
}

// The user's switch for apps in the consent store: "Allow" or "Deny".
function setMicrophoneConsent(dataDir, value) {
  const hive = join(dirname(dataDir), 'kvisla-registry');
  mkdirSync(hive, { recursive: true });
  writeFileSync(join(hive, 'current_user.json'), JSON.stringify({ [consentKey]: { Value: { type: 'REG_SZ', data: value } } }));
}

// A model of the retired list, left on disk by an older version.
function seedRetiredModel(dataDir, id) {
  mkdirSync(join(dataDir, 'models', id), { recursive: true });
}

// Answers one command at the page's bridge instead of the back end.
async function answerAtBridge(page, command, answer) {
  await page.route(`**/__kvisla/invoke/${command}`, (route) =>
    route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(answer) }),
  );
}

const callsOf = async (k, command) => (await k.calls()).filter((c) => c.command === command);

async function reload(k) {
  await k.page.goto(`${k.origin}/?window=main`);
}

function skipWithoutChromium(t) {
  if (hasChromium()) return false;
  t.skip('no Chromium');
  return true;
}

test('a failed settings read starts the onboarding flow at its welcome step', { timeout: 90_000 }, async (t) => {
  if (skipWithoutChromium(t)) return;
  const k = await startKvisla({ t, seed: (dir) => seedSettings(dir, { onboarding_completed: true }) });
  try {
    await answerAtBridge(k.page, 'get_app_settings', { err: 'settings unavailable' });
    await reload(k);
    await k.page.waitForSelector('[data-screen="flow"][data-step="velkommen"]');
    await k.page.getByRole('heading', { name: 'Velkommen til Kvisla' }).waitFor();
    assert.equal((await callsOf(k, 'complete_onboarding')).length, 0);
  } finally {
    await k.stop();
  }
});

test('denied access and a retired model in use: the permission screen, then after skipping the migration', { timeout: 90_000 }, async (t) => {
  if (skipWithoutChromium(t)) return;
  const k = await startKvisla({ t,
    seed: (dir) => {
      seedSettings(dir, { onboarding_completed: true, selected_model: 'moonshine-base' });
      setMicrophoneConsent(dir, 'Deny');
      seedRetiredModel(dir, 'moonshine-base');
    },
  });
  try {
    await reload(k);
    await k.page.waitForSelector('[data-screen="permissions"] .kv-tilgang');
    await k.page.getByText('Kvisla mangler én tilgang for å kunne skrive det du sier.').waitFor();
    assert.ok((await callsOf(k, 'show_main_window_command')).length >= 1);
    assert.equal((await callsOf(k, 'initialize_shortcuts')).length, 0, 'no shortcut before the shell');
    await k.screenshot('start-permissions');

    await k.page.getByRole('button', { name: 'Hopp over' }).click();
    await k.page.waitForSelector('[data-screen="migration"] .kv-migration-rows');
    await k.page.getByText('Erstatter Moonshine Base').waitFor();
    await k.screenshot('start-migration');
  } finally {
    await k.stop();
  }
});

test('access granted while the step waits is seen within a second; the window comes forward and the shell follows 700 ms later', { timeout: 90_000 }, async (t) => {
  if (skipWithoutChromium(t)) return;
  let dataDir;
  const k = await startKvisla({ t,
    seed: (dir) => {
      dataDir = dir;
      seedSettings(dir, { onboarding_completed: true });
      setMicrophoneConsent(dir, 'Deny');
    },
  });
  try {
    // The privacy settings would open a system program; here they only say that they opened.
    await answerAtBridge(k.page, 'open_microphone_privacy_settings', { ok: null });
    // The step asks for the devices too; a real microphone keeps the advance possible.
    await answerAtBridge(k.page, 'get_available_microphones', { ok: [{ index: '1', name: 'USB-mikrofon', is_default: false }] });
    await k.page.clock.install();
    await reload(k);
    await k.page.waitForSelector('[data-screen="permissions"]');
    // From here the page's time moves only when the test moves it.
    await k.page.clock.pauseAt(Date.now() + 60_000);
    await k.page.getByRole('button', { name: 'Gi tilgang' }).click();
    await k.page.getByRole('button', { name: 'Venter …' }).waitFor();
    const shownBefore = (await callsOf(k, 'show_main_window_command')).length;

    setMicrophoneConsent(dataDir, 'Allow');
    await k.page.clock.runFor(1_000);
    await k.page.getByText('Klar', { exact: true }).waitFor();
    await until(t, 'the window brought forward', async () => (await callsOf(k, 'show_main_window_command')).length > shownBefore);
    await k.page.clock.runFor(650);
    assert.equal(await k.page.locator('.m-shell').count(), 0, 'not before 700 ms');
    await k.page.clock.runFor(100);
    await k.page.waitForSelector('.m-shell');
  } finally {
    await k.stop();
  }
});

test('with access and no retired model the shell comes at once and starts the shortcuts once per load', { timeout: 90_000 }, async (t) => {
  if (skipWithoutChromium(t)) return;
  const k = await startKvisla({ t, seed: (dir) => seedSettings(dir, { onboarding_completed: true }) });
  try {
    // The first load starts them once; a reload once more.
    await k.page.waitForSelector('.m-shell');
    const startsOf = async () => (await callsOf(k, 'initialize_shortcuts')).length;
    await until(t, 'the first load starts the shortcuts', async () => (await startsOf()) === 1);
    await reload(k);
    await k.page.waitForSelector('.m-shell');
    await until(t, 'the reload starts the shortcuts', async () => (await startsOf()) >= 2);
    // Moving between pages does not start them again.
    await k.page.getByRole('link', { name: 'Innstillinger' }).click().catch(() => {});
    await k.page.waitForTimeout(300);
    assert.equal(await startsOf(), 2);
    assert.equal(await k.page.evaluate(() => localStorage.getItem('kvisla.bootFrameApp')), '1');

    // The tray's "open settings" routes the shown shell to the settings page.
    await k.page.evaluate(() => { location.hash = '#/hjem'; });
    await k.emit('main', 'kvisla-open-settings', { section: 'konto' });
    await k.page.waitForFunction(() => location.hash === '#/innstillinger');
  } finally {
    await k.stop();
  }
});

test('the shell with its checklist after the first dictation, and the cloud card offering to retry that dictation', { timeout: 90_000 }, async (t) => {
  if (skipWithoutChromium(t)) return;
  const k = await startKvisla({ t, seed: (dir) => seedSettings(dir, { onboarding_completed: true }) });
  try {
    const now = Math.floor(Date.now() / 1000);
    const rows = [
      { id: 42, timestamp: now - 5, transcription_text: '', post_processed_text: null, source_name: null, file_name: 'vimse-42.wav', saved: false },
      { id: 41, timestamp: now - 600, transcription_text: 'Hei, dette er min første tekst.', source_name: null, file_name: 'vimse-41.wav', saved: false },
    ];
    await k.page.route('**/__kvisla/invoke/get_history_entries', async (route) => {
      const args = JSON.parse(route.request().postData() || '{}');
      const entries = rows.slice(0, args.limit ?? 50);
      await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: { entries, has_more: false } }) });
    });
    await answerAtBridge(k.page, 'kvisl_har_opptak', { ok: [42] });
    await reload(k);
    await k.page.waitForSelector('.m-shell .kv-checklist');
    // No calendar in this build: four steps, the first dictation done.
    await k.page.getByText('1 av 4').waitFor();
    await k.screenshot('shell-checklist');

    await k.emit('main', 'kvisl-sky-kort', { grunn: 'nett', skrevet: false, nullstilles: null });
    await k.page.getByRole('button', { name: 'Prøv igjen' }).click();
    await until(t, 'the dictation retried', async () => (await callsOf(k, 'retry_history_entry_transcription')).length > 0);
    assert.deepEqual((await callsOf(k, 'retry_history_entry_transcription')).map((c) => c.args), [{ id: 42 }]);
  } finally {
    await k.stop();
  }
});

test('the badge shows a download of the selected model in progress', { timeout: 90_000 }, async (t) => {
  if (skipWithoutChromium(t)) return;
  const k = await startKvisla({ t, seed: (dir) => seedSettings(dir, { onboarding_completed: true }) });
  try {
    await answerAtBridge(k.page, 'get_current_model', { ok: 'nb-whisper-small-q5_0' });
    await reload(k);
    await k.page.waitForSelector('.m-shell');
    // A download of the selected model at 45 %. The model store listens once its first loads are in; until then an event has no listener.
    const badge = k.page.locator('.kv-badge[data-kind="laster_ned"]', { hasText: '45 %' });
    await k.waitFor('the badge at 45 %', async () => {
      await k.emit('main', 'model-download-progress', { model_id: 'nb-whisper-small-q5_0', downloaded: 90, total: 200, percentage: 45 });
      return badge.isVisible();
    });
    await k.screenshot('shell-badge');
  } finally {
    await k.stop();
  }
});

test('a damaged history is set aside and the main window says so once, with where the old file went', { timeout: 90_000 }, async (t) => {
  if (skipWithoutChromium(t)) return;
  const k = await startKvisla({ t, seed: (dir) => writeFileSync(join(dir, 'history.db'), 'x'.repeat(200)) });
  try {
    const notice = k.page.locator('[data-notice="historikk"]');
    await notice.waitFor();
    const text = await notice.locator('.kv-notice-text').textContent();
    assert.match(text, /Historikken var skadet/);
    const kept = text.match(/ligger her: (\S+)$/);
    assert.ok(kept, text);
    assert.ok(kept[1].startsWith(join(k.dataDir, 'history.db.korrupt-')), kept[1]);
    assert.ok(existsSync(kept[1]), kept[1]);
    await k.screenshot('start-history-set-aside');
    await notice.getByRole('button', { name: 'OK' }).click();
    await notice.waitFor({ state: 'detached' });
    // Told once: a reload of the page asks again and hears nothing.
    await reload(k);
    await k.page.waitForSelector('.m-nav-item');
    await until(t, 'the second ask', async () => (await callsOf(k, 'take_history_set_aside')).length >= 2);
    assert.equal(await k.page.locator('[data-notice="historikk"]').count(), 0);
  } finally {
    await k.stop();
  }
});
