// The runtime authority against the real back end: the pages' framework commands are judged by the
// window the page server opened each page for (never by the label a request names), and the
// opener's and the file system's scopes hold on canonical paths. A refused call names the command
// and the window, and has no effect: nothing opens, nothing is read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { buildDir, hasChromium, startKvisla } from './lib/kvisla.mjs';

const PILL = 'recording_overlay';

// A call from inside the page, through the page's own fetch (which carries its page token).
function invoke(page, command, args = {}, headers = {}) {
  return page.evaluate(async ({ command, args, headers }) => {
    const response = await fetch('/__kvisla/invoke/' + encodeURIComponent(command), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', ...headers },
      body: JSON.stringify(args),
    });
    return response.json();
  }, { command, args, headers });
}

function refusedFor(answer, command, window) {
  assert.ok('err' in answer, JSON.stringify(answer));
  assert.equal(typeof answer.err, 'string');
  assert.ok(answer.err.startsWith(`${command} was refused for the window "${window}"`), answer.err);
}

test('framework commands by the window that opened the page, within their scopes', { timeout: 120_000 }, async (t) => {
  if (!hasChromium()) {
    t.skip('no Chromium');
    return;
  }
  const k = await startKvisla({ t,
    seed: (dataDir) => {
      writeFileSync(join(dataDir, 'merknad.txt'), 'Hei fra datamappa');
      symlinkSync('/etc/passwd', join(dataDir, 'passord-lenke'));
    },
  });
  try {
    const backEnd = (path) =>
      fetch(k.origin + path, { headers: { 'X-Kvisla-Secret': k.secret } }).then((r) => r.json());
    await k.page.waitForSelector('#root > *');

    // The opener: an https address opens, a file address does not.
    assert.deepEqual(await invoke(k.page, 'plugin:opener|open_url', { url: 'https://kvisla.no/hjelp' }), { ok: null });
    refusedFor(await invoke(k.page, 'plugin:opener|open_url', { url: 'file:///etc/passwd' }), 'plugin:opener|open_url', 'main');
    assert.deepEqual(await backEnd('/test/opened'), [{ url: 'https://kvisla.no/hjelp' }]);

    // The pill's page, opened through its own entry address.
    const address = await backEnd(`/test/entry?window=${PILL}`);
    const pill = await k.context.newPage();
    await pill.setViewportSize({ width: 200, height: 44 });
    await pill.goto(address);
    await pill.waitForSelector('.pill-window');
    assert.equal(new URL(pill.url()).hash, '', 'the page token leaves the address');

    refusedFor(await invoke(pill, 'plugin:window|start_dragging'), 'plugin:window|start_dragging', PILL);
    // Naming the main window changes nothing: the page is the pill's.
    refusedFor(await invoke(pill, 'plugin:window|start_dragging', {}, { 'X-Kvisla-Window': 'main' }),
      'plugin:window|start_dragging', PILL);
    assert.ok('ok' in (await invoke(pill, 'plugin:window|title')), 'the pill reads its title');
    assert.deepEqual(await invoke(k.page, 'plugin:window|start_dragging'), { ok: null });
    // A window command outside the grant is refused from both.
    refusedFor(await invoke(k.page, 'plugin:window|set_size'), 'plugin:window|set_size', 'main');

    // The file system: a file of the resource folder is read; nothing of the data folder is, and
    // neither is /etc/passwd, by name, by ".." from the data folder or through a link in it: the
    // refusal names the path it judged, and nothing of the file comes back.
    const notices = (await invoke(pill, 'plugin:path|resolve_directory', { directory: 11, path: 'resources/THIRD-PARTY-NOTICES.txt' })).ok;
    assert.equal(typeof (await invoke(pill, 'plugin:fs|read_text_file', { path: notices })).ok, 'string');
    const up = k.dataDir.split('/').filter(Boolean).map(() => '..').join('/');
    for (const path of ['/etc/passwd', `${k.dataDir}/${up}/etc/passwd`, join(k.dataDir, 'passord-lenke'),
      join(k.dataDir, 'merknad.txt')]) {
      const answer = await invoke(k.page, 'plugin:fs|read_text_file', { path });
      refusedFor(answer, 'plugin:fs|read_text_file', 'main');
      assert.ok(!answer.err.includes('root:'), answer.err);
    }

    // A request that no page of the server's made (the run's secret, a named window) is refused
    // every framework command.
    const outsider = await fetch(`${k.origin}/__kvisla/invoke/${encodeURIComponent('plugin:window|title')}`, {
      method: 'POST',
      headers: { 'X-Kvisla-Secret': k.secret, 'X-Kvisla-Window': 'main', 'Content-Type': 'application/json' },
      body: '{}',
    }).then((r) => r.json());
    refusedFor(outsider, 'plugin:window|title', 'main');
    assert.ok(outsider.err.includes("not one of the application's own"), outsider.err);

    // The pill's page, known by its token, still hears its window's events.
    await k.emit(PILL, 'show-overlay', 'recording');
    await pill.waitForSelector('.pill-window[data-visual="listening"]');
    await k.screenshot('permissions-main');
    mkdirSync(join(buildDir, 'screenshots'), { recursive: true });
    await pill.screenshot({ path: join(buildDir, 'screenshots', 'permissions-pill.png'), omitBackground: true });
  } finally {
    await k.stop();
  }
});
