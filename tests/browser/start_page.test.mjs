// The start page in headless Chromium against the real back end, opened as scripts/run opens it
// (the printed address on the browser's command line, in an app window of its own profile): the
// page loads through the one-time entry code, calls a command and hears an event; the code does
// not work twice, no process's command line shows the run's secret, and requests without the
// secret, or for another host, are refused.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, chmodSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';

const root = resolve(import.meta.dirname, '..', '..');
const binary = process.env.KVISLA_BINARY || join(root, process.env.KV_BUILD_DIR || 'build', 'bin', 'kvisla');
const browserPath = process.env.KVISLA_CHROMIUM || '/usr/bin/chromium';

function environment(dir) {
  const env = {};
  for (const [k, v] of Object.entries(process.env)) {
    if (k.startsWith('XDG_') || k === 'HOME' || k === 'DISPLAY' || k.startsWith('WAYLAND_') || k === 'VIMSE_LOG') continue;
    env[k] = v;
  }
  return { ...env, HOME: dir, XDG_DATA_HOME: join(dir, 'data'), XDG_RUNTIME_DIR: join(dir, 'run') };
}

const addressPattern = /main window: (http:\/\/127\.0\.0\.1:\d+\/\S+)/g;

// Starts kvisla; `address` resolves with the first address it prints, `addresses(n)` with the
// first n.
function start(args, env) {
  const child = spawn(binary, args, { env, stdio: ['ignore', 'pipe', 'inherit'] });
  let output = '';
  const waiting = [];
  const check = () => {
    const found = [...output.matchAll(addressPattern)].map((m) => m[1]);
    for (const w of waiting.filter((w) => found.length >= w.n)) {
      waiting.splice(waiting.indexOf(w), 1);
      w.resolve(found.slice(0, w.n));
    }
  };
  child.stdout.on('data', (chunk) => {
    output += chunk;
    check();
  });
  child.on('exit', (code) => {
    for (const w of waiting) w.reject(new Error(`kvisla ended (${code}) before printing ${w.n} addresses:\n${output}`));
  });
  const addresses = (n) => new Promise((resolve, reject) => {
    waiting.push({ n, resolve, reject });
    check();
  });
  return { child, address: addresses(1).then((a) => a[0]), addresses };
}

function exited(child) {
  if (child.exitCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((done) => child.on('exit', (code) => done(code)));
}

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

test('the start page loads, calls a command and hears an event', { timeout: 60_000 }, async (t) => {
  if (!existsSync(browserPath)) {
    t.skip(`no Chromium at ${browserPath}`);
    return;
  }
  assert.ok(existsSync(binary), `kvisla is not built at ${binary}`);

  const dir = mkdtempSync(join(tmpdir(), 'kv-browser-'));
  mkdirSync(join(dir, 'data'));
  mkdirSync(join(dir, 'run'));
  chmodSync(join(dir, 'run'), 0o700);
  const env = environment(dir);
  // Hidden at start, so that the second start below brings the window forward.
  const app = start(['--start-hidden'], env);
  let context;
  try {
    const address = await app.address;
    const { origin, port, searchParams } = new URL(address);
    const code = searchParams.get('kvisla-entry');
    assert.match(code ?? '', /^[0-9a-f]{32}$/, 'the address carries an entry code');
    assert.equal(searchParams.get('kvisla-secret'), null, 'and no secret');

    assert.equal(await get(`${origin}/`, {}), 403, 'no secret');

    // As scripts/run starts it: the address on the command line, an app window, its own profile.
    context = await chromium.launchPersistentContext(join(dir, 'profile'), {
      executablePath: browserPath,
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', `--app=${address}`],
    });
    const isOurs = (p) => p.url().startsWith(origin);
    const page = context.pages().find(isOurs) ?? (await context.waitForEvent('page', { predicate: isOurs }));
    await page.waitForSelector('body[data-command="ok"]');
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

    const microphone = JSON.parse(await page.textContent('#microphone'));
    assert.equal(microphone.supported, true);
    await page.waitForSelector('body[data-stream="open"]');

    const second = spawn(binary, [], { env, stdio: 'ignore' });
    assert.equal(await exited(second), 0);
    const focus = await page.waitForSelector('li[data-event="window://focus"]');
    assert.equal(await focus.textContent(), 'window://focus true');
    // Bringing the window hands out a fresh address, since the first one is spent.
    const [, fresh] = await app.addresses(2);
    assert.notEqual(new URL(fresh).searchParams.get('kvisla-entry'), code);
    assert.equal(await get(fresh, {}), 303, 'the fresh address works');
  } finally {
    if (context) await context.close();
    const ended = exited(app.child);
    app.child.kill('SIGTERM');
    assert.equal(await ended, 0);
    rmSync(dir, { recursive: true, force: true });
  }
});
