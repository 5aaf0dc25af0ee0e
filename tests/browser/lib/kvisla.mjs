// Starts kvisla for a browser test and drives its main window's page in Debian's Chromium.
//
//   const k = await startKvisla({ t, home, env, args, seed, onboarded });
//     t      the test's context (node:test), required under the test runner: every wait on the
//            page, its locators and the tabs it opens lasts until the test's time ends, and the
//            failure then says what was waited for, the page's text and kvisla's last lines
//     home   a folder to use as HOME (kept afterwards); default a temporary one, removed by stop()
//     env    extra environment variables for kvisla
//     args   kvisla's command-line arguments
//     seed   (dataDir) => ... runs before kvisla starts, e.g. to write settings_store.json
//     onboarded  default true: the settings start with the onboarding completed, so the page goes
//            to the main shell (a seed that writes settings_store.json replaces them)
//     portable  a portable install: a copy of kvisla with its resources in `program` inside the
//            home, the portable marker beside it, and its data folder `Data` there
//   k.page, k.browser, k.origin, k.secret, k.dataDir, k.programDir, k.output()
//   await k.calls()                     every command call since start (test builds only)
//   await k.canned(command, answer)     answer is {ok: value} or {err: value}
//   await k.emit(window, event, payload) window "main", "recording_overlay" or null for all
//   await k.emitMany(window, event, [payload, ...]) the same, one event per payload, in one request
//   await k.entry(path, label)          a one-time entry address of that window's page at `path`
//   await k.open(path, label)           another page of this origin in a new tab, entered so, e.g. the pill's
//   await k.screenshot(name)            <build>/screenshots/<name>.png
//   await k.held(wait)                  runs wait() with the page's animations held still
//   await k.waitFor(what, check)        waits for an event of the program as long as the test runs (below)
//   await k.stop()                      closes the page's browser context and ends kvisla with SIGTERM
//
// Under node's test runner each test file is a process of its own, whose kvislas share one
// Chromium, closed after the file's last test: each gets a browser context of its own (cookies,
// storage and pages apart), and the file pays the browser's start once instead of once a test.
// Outside it (a benchmark script) each kvisla has a browser of its own.
// kvisla runs with TZ=Europe/Oslo and a data folder of its own; the page is 1100 × 720. The
// /test/ endpoints exist only in builds with KVISLA_TEST_DESKTOP; they need the run's secret, which
// the helper reads from the cookie that the entry address bought.
import { spawn } from 'node:child_process';
import { chmodSync, copyFileSync, cpSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';

// Required rather than imported: imported, node's loader first reads each file of the bundle for
// the names it exports, a quarter of a second more of every test file's start.
export const { chromium } = createRequire(import.meta.url)('playwright-core');

export const root = resolve(import.meta.dirname, '..', '..', '..');
// scripts/test's build (build-test/) has the /test/ endpoints; scripts/run's (build/) has none.
// Absolute, since the programs beside it are handed to kvisla, which takes only absolute paths
// (KVISL_FINPUSS_SERVER): a relative KVISLA_BINARY, as the guide writes it, would turn them away.
export const binary = resolve(process.env.KVISLA_BINARY || join(root, process.env.KV_BUILD_DIR || 'build-test', 'bin', 'kvisla'));
// The full browser, as scripts/run starts it for a user (an app window: the entry test).
export const browserPath = process.env.KVISLA_CHROMIUM || '/usr/bin/chromium';
// The pages' browser: Debian's headless shell where it is installed, the same engine without the
// full browser's own interface, whose extra renderer and services cost about a third more
// processor time over the page tests; the full browser otherwise.
export const pageBrowserPath = process.env.KVISLA_CHROMIUM
  || (existsSync('/usr/bin/chromium-headless-shell') ? '/usr/bin/chromium-headless-shell' : browserPath);
export const buildDir = dirname(dirname(binary));
export const appIdentifier = 'no.brattelidan.dictation';
export const viewport = { width: 1100, height: 720 };

// Flags that keep Chromium quiet and reproducible in a container.
// Audio goes to a silent output of the browser's own (a page's player still plays to its end): a
// sound server's client would make its runtime folder and cookie in the user's home and /tmp.
export const chromiumArgs = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-audio-output'];

// The test runner's child processes carry NODE_TEST_CONTEXT; its hook at the top level of a file
// runs after the file's last test.
const testRunner = process.env.NODE_TEST_CONTEXT !== undefined;
let sharedBrowser;
if (testRunner) {
  const { after } = await import('node:test');
  after(async () => {
    const launched = sharedBrowser;
    sharedBrowser = undefined;
    const browser = await launched?.catch(() => undefined);
    if (browser) await browser.close().catch(() => {});
  });
}
// The environment of a browser the tests start: the caller's, with the folders the full browser
// keeps between runs (its crash reports' database, the desktop settings' cache) in a folder of
// this process's own, removed as it ends, never in the user's home.
let browserFolders;
export function browserEnvironment(extra = {}) {
  if (browserFolders === undefined) {
    browserFolders = mkdtempSync(join(tmpdir(), 'kv-chromium-'));
    const folders = browserFolders;
    process.on('exit', () => rmSync(folders, { recursive: true, force: true }));
  }
  return { ...process.env, XDG_CONFIG_HOME: join(browserFolders, 'config'), XDG_CACHE_HOME: join(browserFolders, 'cache'), ...extra };
}
const launchBrowser = () => chromium.launch({ executablePath: pageBrowserPath, headless: true, args: chromiumArgs, env: browserEnvironment() });
// The browser a kvisla's context opens in; `own` when it is that kvisla's alone (closed with it).
async function browserFor() {
  if (!testRunner) return { browser: await launchBrowser(), own: true };
  sharedBrowser ??= launchBrowser();
  let browser = await sharedBrowser.catch(() => undefined);
  if (!browser?.isConnected()) {
    // A start that failed or a browser that went away is not kept for the next test.
    sharedBrowser = launchBrowser();
    browser = await sharedBrowser;
  }
  return { browser, own: false };
}

const addressPattern = /main window: (http:\/\/127\.0\.0\.1:\d+\/\S+)/g;

// Holds the page's installed clock still from a little ahead of its own time. The target is read
// from the page, and the pause reaches it a round trip later: a target a second ahead ran into the
// past on a busy machine ("Cannot fast-forward to the past"). The jump only fires timers already
// due once, so a minute ahead costs what waits on the page's clock nothing.
export async function pauseClockAhead(page, aheadMs = 60_000) {
  await page.clock.pauseAt(new Date((await page.evaluate(() => Date.now())) + aheadMs));
}

// What the page shows: its visible text, given up on after a few seconds (a page stuck in a loop
// answers nothing); null when it did not answer.
async function pageText(page) {
  const read = page.evaluate(() => document.body?.innerText ?? '').then((text) => text.replace(/\n{2,}/g, '\n').slice(0, 2_000));
  return Promise.race([read.catch(() => null), new Promise((r) => setTimeout(() => r(null), 3_000))]);
}
const lastLines = (output, n = 30) => output().trimEnd().split('\n').slice(-n).join('\n');

// Every wait for the program lasts as long as its test runs, and no fixed time of its own: a
// loaded machine stretches the program's answers without bound, and a wait of a fixed time failed
// a working program. The test's own time limit ends them, and the failure then says what each
// pending wait waited for and what the program was doing: the text of the page waited on and the
// program's last lines. A test's watch holds its kvislas (each page with its label) and its waits
// still pending; the runner closes the browser as soon as a test has timed out, so a page waited on
// for a while is read every few seconds meanwhile, and the last reading stands in for a page gone.
const watches = new WeakMap();
function watchOf(t) {
  if (!t?.signal) return null;
  let watch = watches.get(t);
  if (watch) return watch;
  let fail;
  watch = { kvislas: new Set(), pending: new Set(), ended: new Promise((_, reject) => (fail = reject)) };
  watch.ended.catch(() => {});
  watches.set(t, watch);
  // The signal also aborts as a test ends well, its kvislas stopped and nothing left waiting.
  const report = async () => {
    const waits = [...watch.pending];
    if (waits.length === 0 && watch.kvislas.size === 0) return fail(new Error('the test has ended'));
    const pages = [...new Set(waits.map((w) => w.view).filter(Boolean))];
    if (pages.length === 0) for (const k of watch.kvislas) pages.push(...k.views.values());
    const shown = [];
    for (const view of pages) {
      const now = view.page.isClosed() ? null : await pageText(view.page);
      const text = now ?? (view.seen === null ? '(never read)' : `(as read ${Math.round((Date.now() - view.seenAt) / 1000)} s before)\n${view.seen}`);
      shown.push(`the page ${view.label} shows:\n${text}`);
    }
    const outputs = [...watch.kvislas].filter((k) => k.output).map((k) => `kvisla's last lines:\n${lastLines(k.output)}`);
    const what = waits.length === 0 ? ' (no wait was pending)'
      : `:\n${waits.map((w) => `  ${w.what} (${Math.round((Date.now() - w.since) / 1000)} s)`).join('\n')}`;
    const message = [`the test ended while waiting for the program${what}`, ...shown, ...outputs].join('\n');
    // The runner has reported the test's time out by now: this says what it was waiting on.
    console.error(message);
    fail(new Error(message));
  };
  if (t.signal.aborted) report();
  else t.signal.addEventListener('abort', report, { once: true });
  return watch;
}

// Runs the wait `promise` as one pending in a test's watch, described by `what`, on `view` (a
// page of a kvisla: { label, page, seen, seenAt }) where it has one: it settles as the promise
// does, or rejects with the report once the test has ended. Outside a test it is the promise.
function pendingIn(watch, what, promise, view = null) {
  if (!watch) return promise;
  const entry = { what, since: Date.now(), view };
  watch.pending.add(entry);
  const reading = view && setInterval(async () => {
    if (view.page.isClosed() || Date.now() - view.seenAt < 4_000) return;
    view.seenAt = Date.now();
    view.seen = (await pageText(view.page)) ?? view.seen;
  }, 5_000);
  reading?.unref();
  return Promise.race([promise, watch.ended]).finally(() => {
    clearInterval(reading);
    watch.pending.delete(entry);
  });
}

// Polls `check` every `everyMs` (100 ms unless told) until it answers something truthy, which it
// returns, for as long as test t runs (above). A wait on a minute of real time polls seldom: each
// look at the page costs the test's process and the page's renderer alike.
export function until(t, what, check, everyMs = 100, view = null) {
  if (typeof t === 'string') throw new Error(`until(t, '${t}', …): the test's context comes first, whose time ends the wait`);
  const watch = watchOf(t);
  const poll = async () => {
    for (;;) {
      const value = await check();
      if (value) return value;
      if (watch && t.signal.aborted) return watch.ended;
      await new Promise((r) => setTimeout(r, everyMs));
    }
  };
  return pendingIn(watch, what, poll(), view);
}

// A page as a test's watch sees it: each call that returns a promise is a wait pending until it
// settles, described by the page and the call (`main: getByRole('button', { name: 'Lagre' })
// .click()`), and the frames, locators and handles its calls hand back are seen the same way.
// A wait has no time of its own: an explicit `timeout` is refused (the test's time ends the wait).
const watchedKinds = new Set(['Page', 'Frame', 'Locator', 'FrameLocator', 'ElementHandle', 'JSHandle']);
const isWatchable = (value) => value !== null && typeof value === 'object' && watchedKinds.has(value.constructor?.name?.replace(/^_+/, ''));
const argText = (arg) => {
  if (typeof arg === 'function') return arg.toString().replace(/\s+/g, ' ').slice(0, 160);
  if (typeof arg === 'string') return `'${arg}'`;
  try {
    return JSON.stringify(arg) ?? String(arg);
  } catch {
    return String(arg);
  }
};
function watchedPage(watch, view) {
  const proxies = new WeakMap();
  const raws = new WeakMap();
  const wrap = (value) => {
    if (!isWatchable(value)) return value;
    let proxy = proxies.get(value);
    if (!proxy) {
      proxy = watchedObject(value);
      proxies.set(value, proxy);
      raws.set(proxy, value);
    }
    return proxy;
  };
  const unwrap = (value) => raws.get(value) ?? value;
  const watchedObject = (object) => new Proxy(object, {
    get(target, key) {
      const value = Reflect.get(target, key, target);
      if (typeof value !== 'function') return value;
      if (typeof key === 'symbol' || key.startsWith('_') || key === 'toString' || key === 'constructor') return value.bind(target);
      return (...args) => {
        const what = `${view.label}: ${target === view.page ? '' : `${String(target)}.`}${key}(${args.map((a) => (raws.has(a) ? String(unwrap(a)) : argText(a))).join(', ')})`;
        if (args.some((a) => a?.constructor === Object && 'timeout' in a)) {
          throw new Error(`${what}: a wait for the program ends with the test's time, not one of its own: drop its timeout`);
        }
        const result = value.apply(target, args.map(unwrap));
        if (typeof result?.then !== 'function') return wrap(result);
        return pendingIn(watch, what, Promise.resolve(result), view).then(wrap);
      };
    },
  });
  return wrap(view.page);
}

// A kvisla run as test t's watch sees it (startKvisla's, or one a test starts itself; a browser
// of a test's own without a kvisla has no `output`):
//   view(page, label)   the page watched, named `label` in a report
//   pending(what, p)    the promise p as a wait for `what`
//   untimed(context)    the context, its Playwright default of 30 s for every wait taken away
//   release()           once the kvisla has stopped
// Outside a test each hands back what it was given.
export function watchRun(t, output) {
  const watch = watchOf(t);
  const views = new Map();
  const kvisla = { output, views };
  watch?.kvislas.add(kvisla);
  return {
    watch,
    views,
    view: (page, label) => {
      const v = { label, page, seen: null, seenAt: 0 };
      views.set(label, v);
      return watch ? watchedPage(watch, v) : page;
    },
    pending: (what, promise) => pendingIn(watch, what, promise),
    untimed: (context) => {
      if (watch) {
        context.setDefaultTimeout(0);
        context.setDefaultNavigationTimeout(0);
      }
      return context;
    },
    release: () => watch?.kvislas.delete(kvisla),
  };
}

export function hasChromium() {
  return existsSync(pageBrowserPath);
}

// The environment of a kvisla run in `home`: the caller's, without its desktop session, logging
// filter and home folders.
export function environment(home, extra = {}) {
  const env = {};
  for (const [k, v] of Object.entries(process.env)) {
    if (k.startsWith('XDG_') || k === 'HOME' || k === 'DISPLAY' || k.startsWith('WAYLAND_') || k === 'VIMSE_LOG') continue;
    env[k] = v;
  }
  return { ...env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_RUNTIME_DIR: join(home, 'run'),
    TZ: 'Europe/Oslo', ...extra };
}

// A folder to be kvisla's HOME: its data and (private) runtime folders made.
export function prepareHome(home = mkdtempSync(join(tmpdir(), 'kv-browser-'))) {
  mkdirSync(join(home, 'data', appIdentifier), { recursive: true });
  mkdirSync(join(home, 'run'), { recursive: true });
  chmodSync(join(home, 'run'), 0o700);
  return home;
}

export function exited(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((done) => child.on('exit', (code) => done(code)));
}

// A portable install in `folder`: a copy of the built kvisla with its engine library and modules
// (the program finds its own libraries in its own folder only) and its resources, the marker
// beside it; its data folder is `Data` there.
export function preparePortable(folder) {
  mkdirSync(join(folder, 'Data'), { recursive: true });
  copyFileSync(binary, join(folder, 'kvisla'));
  chmodSync(join(folder, 'kvisla'), 0o755);
  // The engine library and the modules the program loads from its own folder: the audio decoder
  // (an import) and the English recogniser, where the build made them.
  for (const name of ['libtranscribe.so', 'libkvisla_audio_decode.so', 'libtranscribe_sphinx.so'])
    if (name === 'libtranscribe.so' || existsSync(join(dirname(binary), name))) copyFileSync(join(dirname(binary), name), join(folder, name));
  cpSync(join(dirname(binary), 'resources'), join(folder, 'resources'), { recursive: true });
  writeFileSync(join(folder, 'portable'), 'Vimse Portable Mode');
  return { program: join(folder, 'kvisla'), dataDir: join(folder, 'Data') };
}

// Spawns kvisla (the built one unless `program` names another); `address` resolves with the first
// main-window address it prints, `addresses(n)` with the first n; `output()` is what it printed so far.
export function spawnKvisla(args, env, program = binary) {
  const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const waiting = [];
  const check = () => {
    const found = [...output.matchAll(addressPattern)].map((m) => m[1]);
    for (const w of waiting.filter((w) => found.length >= w.n)) {
      waiting.splice(waiting.indexOf(w), 1);
      w.resolve(found.slice(0, w.n));
    }
  };
  const take = (chunk) => {
    output += chunk;
    check();
  };
  child.stdout.on('data', take);
  child.stderr.on('data', take);
  child.on('exit', (code) => {
    for (const w of waiting.splice(0)) w.reject(new Error(`kvisla ended (${code}) before printing ${w.n} addresses:\n${output}`));
  });
  const addresses = (n) => new Promise((resolve, reject) => {
    waiting.push({ n, resolve, reject });
    check();
  });
  return { child, address: addresses(1).then((a) => a[0]), addresses, output: () => output };
}

export async function startKvisla({ t, home, env = {}, args = [], seed, onboarded = true, portable = false } = {}) {
  if (testRunner && !t?.signal) throw new Error('startKvisla({ t }): the test\'s context, whose time ends its waits');
  if (!existsSync(binary)) throw new Error(`kvisla is not built at ${binary}`);
  if (!hasChromium()) throw new Error(`no Chromium at ${pageBrowserPath}`);
  const ownHome = home === undefined;
  const dir = prepareHome(home);
  const install = portable ? preparePortable(join(dir, 'program')) : { program: binary, dataDir: join(dir, 'data', appIdentifier) };
  const { dataDir } = install;
  if (onboarded) {
    mkdirSync(dataDir, { recursive: true });
    writeFileSync(join(dataDir, 'settings_store.json'), JSON.stringify({ settings: { onboarding_completed: true } }));
  }
  if (seed) await seed(dataDir);

  const app = spawnKvisla(args, environment(dir, env), install.program);
  const run = watchRun(t, app.output);
  const { watch, view } = run;
  let tabs = 0;
  let browser;
  let context;
  let ownBrowser = false;
  const stop = async () => {
    if (context) await context.close().catch(() => {});
    context = undefined;
    if (browser && ownBrowser) await browser.close().catch(() => {});
    browser = undefined;
    const ended = exited(app.child);
    if (app.child.exitCode === null && app.child.signalCode === null) app.child.kill('SIGTERM');
    const code = await ended;
    if (ownHome) rmSync(dir, { recursive: true, force: true });
    run.release();
    return code;
  };
  try {
    const address = await run.pending('kvisla\'s main-window address', app.address);
    const { origin, port } = new URL(address);
    ({ browser, own: ownBrowser } = await browserFor());
    context = run.untimed(await browser.newContext({ viewport, locale: 'nb-NO', timezoneId: 'Europe/Oslo' }));
    const rawPage = await context.newPage();
    const page = view(rawPage, 'main');
    await page.goto(address);
    const cookie = (await context.cookies(origin)).find((c) => c.name === `kvisla-secret-${port}`);
    if (!cookie) throw new Error('the entry address bought no cookie');
    const secret = cookie.value;

    const testCall = async (method, path, body) => {
      const response = await fetch(origin + path, {
        method,
        headers: { 'X-Kvisla-Secret': secret, 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await response.text();
      if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${text}`);
      return text === '' ? null : JSON.parse(text);
    };

    // A page of another window is entered as that window opens it: with a fresh one-time code,
    // which buys the page its token (its event stream is the window's only with it).
    const entry = async (path, label = 'main') => {
      const code = new URL(await testCall('GET', `/test/entry?window=${encodeURIComponent(label)}`)).searchParams.get('kvisla-entry');
      const url = new URL(path, origin);
      url.searchParams.set('window', label);
      url.searchParams.set('kvisla-entry', code);
      return url.href;
    };
    // Tabs the test opens itself (another window's page) are watched too.
    const tabsContext = watch ? new Proxy(context, {
      get(target, key) {
        if (key === 'newPage') return async () => view(await target.newPage(), `tab ${++tabs}`);
        const value = Reflect.get(target, key, target);
        return typeof value === 'function' ? value.bind(target) : value;
      },
    }) : context;
    return {
      page, browser, context: tabsContext, origin, secret, dataDir, programDir: dirname(install.program), home: dir, output: app.output,
      calls: () => testCall('GET', '/test/calls'),
      canned: (command, answer) => testCall('POST', '/test/canned', { command, ...answer }),
      emit: (window, event, payload = null) => testCall('POST', '/test/emit', { window, event, payload }),
      // One request for a burst: one event per payload, in order.
      emitMany: (window, event, payloads) => testCall('POST', '/test/emit', { window, event, payloads }),
      dragDrop: (event) => testCall('POST', '/test/drag-drop', event),
      desk: (method, path, body) => testCall(method, path, body),
      entry,
      open: async (path, label) => {
        const other = view(await context.newPage(), `${label ?? 'main'} ${path}`);
        await other.goto(await entry(path, label));
        return other;
      },
      screenshot: async (name, target = page) => {
        const dir = join(buildDir, 'screenshots');
        mkdirSync(dir, { recursive: true });
        const path = join(dir, `${name}.png`);
        await target.screenshot({ path });
        return path;
      },
      // For a long wait on real time in which nothing looks at how the page moves (a meeting
      // recording its minute): the document's animations stand still meanwhile, their timeline at
      // rate 0, while the page's own work (its polls and what they render) goes on. A pulse left
      // running has the page painted and composited sixty times a second: half of such a test's
      // processor time.
      held: async (wait) => {
        const session = await context.newCDPSession(rawPage);
        await session.send('Animation.setPlaybackRate', { playbackRate: 0 });
        try {
          return await wait();
        } finally {
          await session.send('Animation.setPlaybackRate', { playbackRate: 1 }).catch(() => {});
          await session.detach().catch(() => {});
        }
      },
      // k.waitFor(what, check[, everyMs]); an older call's leading t is the kvisla's own.
      waitFor: (...args) => {
        const [what, check, everyMs] = typeof args[0] === 'string' ? args : args.slice(1);
        return until(t, what, check, everyMs, run.views.get('main'));
      },
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}

// A command called as the page's bindings call it: the POST, and for an answer that follows later,
// the wait for it on the window's event stream.
export const invoke = (page, command, args = {}) =>
  page.evaluate(
    async ([c, a]) => {
      const source = new EventSource('/__kvisla/events?window=main');
      const answers = new Map();
      let wanted = null;
      let deliver = null;
      source.addEventListener('kvisla://answer', (e) => {
        const answer = JSON.parse(e.data);
        if (answer.id === wanted && deliver) deliver(answer);
        else answers.set(answer.id, answer);
      });
      await new Promise((resolve) => {
        source.addEventListener('open', resolve, { once: true });
        source.addEventListener('error', resolve, { once: true });
      });
      try {
        const response = await fetch('/__kvisla/invoke/' + c, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Kvisla-Window': 'main' },
          body: JSON.stringify(a),
        });
        const first = await response.json();
        if (!('pending' in first)) return first;
        wanted = first.pending;
        const answer = answers.get(wanted) ?? (await new Promise((resolve) => (deliver = resolve)));
        delete answer.id;
        return answer;
      } finally {
        source.close();
      }
    },
    [command, args],
  );
