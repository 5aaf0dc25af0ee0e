// The start page in headless Chromium against the real back end: the page loads through the
// secret entry address, calls a command, and hears an event; requests without the secret, or for
// another host, are refused.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, chmodSync, rmSync } from 'node:fs';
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

// Starts kvisla and resolves with the process and the address it prints.
function start(args, env) {
  const child = spawn(binary, args, { env, stdio: ['ignore', 'pipe', 'inherit'] });
  let output = '';
  const address = new Promise((resolveAddress, reject) => {
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const m = output.match(/main window: (http:\/\/127\.0\.0\.1:\d+\/\S+)/);
      if (m) resolveAddress(m[1]);
    });
    child.on('exit', (code) => reject(new Error(`kvisla ended (${code}) before printing its address:\n${output}`)));
  });
  return { child, address };
}

function exited(child) {
  if (child.exitCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((done) => child.on('exit', (code) => done(code)));
}

function get(url, headers) {
  return new Promise((done, fail) => {
    const u = new URL(url);
    const req = request({ host: '127.0.0.1', port: u.port, path: u.pathname, headers }, (res) => {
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
  let browser;
  try {
    const address = await app.address;
    const { origin, searchParams } = new URL(address);
    const secret = searchParams.get('kvisla-secret');

    assert.equal(await get(`${origin}/`, {}), 403, 'no secret');
    assert.equal(await get(`${origin}/`, { Host: 'attacker.example', 'X-Kvisla-Secret': secret }), 403, 'another Host');

    browser = await chromium.launch({
      executablePath: browserPath,
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
    });
    const page = await browser.newPage();
    await page.goto(address);
    assert.equal(new URL(page.url()).searchParams.get('kvisla-secret'), null, 'the secret leaves the address');

    await page.waitForSelector('body[data-command="ok"]');
    const microphone = JSON.parse(await page.textContent('#microphone'));
    assert.equal(microphone.supported, true);
    await page.waitForSelector('body[data-stream="open"]');

    const second = spawn(binary, [], { env, stdio: 'ignore' });
    assert.equal(await exited(second), 0);
    const focus = await page.waitForSelector('li[data-event="window://focus"]');
    assert.equal(await focus.textContent(), 'window://focus true');
  } finally {
    if (browser) await browser.close();
    const ended = exited(app.child);
    app.child.kill('SIGTERM');
    assert.equal(await ended, 0);
    rmSync(dir, { recursive: true, force: true });
  }
});
