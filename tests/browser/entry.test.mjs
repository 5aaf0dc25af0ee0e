// The main window's page in headless Chromium against the real back end, opened as scripts/run
// opens it (the printed address on the browser's command line, in an app window of its own
// profile): the page loads through the one-time entry code, and from the page a command call and
// the event stream reach the back end; the code does not work twice, no process's command line
// shows the run's secret, and requests without the secret, or for another host, are refused.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { request } from 'node:http';
import { join } from 'node:path';
import { binary, browserEnvironment, browserPath, chromium, chromiumArgs, environment, exited, prepareHome, spawnKvisla, watchRun } from './lib/kvisla.mjs';

// Every process's command line that can be read, with its pid.
function commandLines() {
  const lines = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      lines.push({ pid: entry, line: readFileSync(`/proc/${entry}/cmdline`, 'latin1').replaceAll('\0', ' ') });
    } catch {
      // gone meanwhile
    }
  }
  return lines;
}

function get(url, headers) {
  return new Promise((done, fail) => {
    const u = new URL(url);
    const req = request({ host: '127.0.0.1', port: u.port, path: u.pathname + u.search, headers }, (res) => {
      res.resume();
      res.on('end', () => done(res.statusCode));
    });
    req.on('error', fail);
    req.end();
  });
}

test('the main page loads through its entry code, calls a command and hears an event', { timeout: 60_000 }, async (t) => {
  // The full browser: the headless shell has no app windows.
  if (!existsSync(browserPath)) {
    t.skip(`no Chromium at ${browserPath}`);
    return;
  }
  const dir = prepareHome();
  const env = environment(dir);
  // Hidden at start, so that the second start below brings the window forward.
  const app = spawnKvisla(['--start-hidden'], env);
  const run = watchRun(t, app.output);
  let context;
  try {
    const address = await run.pending('kvisla\'s main-window address', app.address);
    const { origin, port, searchParams } = new URL(address);
    const code = searchParams.get('kvisla-entry');
    assert.match(code ?? '', /^[0-9a-f]{32}$/, 'the address carries an entry code');
    assert.equal(searchParams.get('kvisla-secret'), null, 'and no secret');

    assert.equal(await get(`${origin}/`, {}), 403, 'no secret');

    // As scripts/run starts it: the address on the command line, an app window, its own profile.
    context = run.untimed(await chromium.launchPersistentContext(join(dir, 'profile'), {
      executablePath: browserPath,
      headless: true,
      args: [...chromiumArgs, `--app=${address}`],
      env: browserEnvironment(),
    }));
    const isOurs = (p) => p.url().startsWith(origin);
    const page = run.view(context.pages().find(isOurs)
      ?? (await run.pending('the app window', context.waitForEvent('page', { predicate: isOurs }))), 'main');
    await page.waitForSelector('#root > *');
    assert.equal(new URL(page.url()).searchParams.get('kvisla-entry'), null, 'the code leaves the address');

    const cookie = (await context.cookies(origin)).find((c) => c.name === `kvisla-secret-${port}`);
    assert.ok(cookie, 'the entry code bought the cookie');
    assert.equal(cookie.httpOnly, true);
    const secret = cookie.value;
    for (const { pid, line } of commandLines()) {
      assert.ok(!line.includes(secret), `process ${pid} shows the run's secret on its command line: ${line}`);
    }
    assert.ok(commandLines().some(({ line }) => line.includes(code)), 'the browser was handed the code');
    assert.equal(await get(address, {}), 403, 'the code does not work twice');
    assert.equal(await get(`${origin}/`, { Host: 'attacker.example', 'X-Kvisla-Secret': secret }), 403, 'another Host');

    // The page's own bridge: a POST with the cookie alone, and the window's event stream.
    const microphone = await page.evaluate(async () => {
      const response = await fetch('/__kvisla/invoke/get_windows_microphone_permission_status', {
        method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Kvisla-Window': 'main' }, body: '{}',
      });
      return response.json();
    });
    assert.equal(microphone.ok.supported, true);
    await page.evaluate(() => new Promise((opened) => {
      const events = new EventSource('/__kvisla/events?window=main');
      window.__heard = [];
      events.addEventListener('window://focus', (e) => window.__heard.push(`window://focus ${e.data}`));
      events.onopen = () => opened();
    }));

    const second = spawn(binary, [], { env, stdio: 'ignore' });
    assert.equal(await exited(second), 0);
    await page.waitForFunction(() => window.__heard.includes('window://focus true'));
    // Bringing the window hands out a fresh address, since the first one is spent.
    const [, fresh] = await run.pending('a fresh main-window address', app.addresses(2));
    assert.notEqual(new URL(fresh).searchParams.get('kvisla-entry'), code);
    assert.equal(await get(fresh, {}), 303, 'the fresh address works');
  } finally {
    if (context) await context.close();
    const ended = exited(app.child);
    app.child.kill('SIGTERM');
    assert.equal(await ended, 0);
    rmSync(dir, { recursive: true, force: true });
    run.release();
  }
});
