// The main window's pages as the page tests open them: a seed of meetings, models with long
// names and debug mode (for the advanced page), the pages by route, and how to show one settled.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { invoke, pauseClockAhead, startKvisla, until } from './kvisla.mjs';
import { env, seedRows, seedStats } from './history_seed.mjs';
import { fixedNow, ids, seedMeetings } from './meeting_seed.mjs';

export const sizes = [
  { width: 1100, height: 720 },
  { width: 800, height: 600 },
];
// Small windows, 800 × 600 at 200 % zoom (400 × 300 CSS pixels) and the narrowest a page must
// reflow to (320 CSS pixels, 1280 at 400 %): every page reflows to the width, with the sidebar
// giving way, rather than scrolling sideways.
export const smallSizes = [
  { width: 640, height: 480 },
  { width: 400, height: 300 },
  { width: 320, height: 480 },
];

export function seed(dataDir) {
  seedMeetings(dataDir);
  writeFileSync(join(dataDir, 'settings_store.json'), JSON.stringify({ settings: {
    onboarding_completed: true, selected_model: 'kvisl-tone-test', spoken_languages: ['nb', 'en'], debug_mode: true, audio_feedback: false,
  } }));
  // Models with long names on disk, for the model table.
  const models = join(dataDir, 'models');
  mkdirSync(models, { recursive: true });
  for (const f of ['ggml-small.bin', 'parakeet-tdt-0.6b-v3-q5_0.gguf', 'multitalker-parakeet-streaming-0.6b-v1-q5_0.gguf']) writeFileSync(join(models, f), 'weights');
  writeFileSync(join(models, 'mitt-eget-opptak-med-et-svaert-langt-filnavn.gguf'), 'weights');
}

// What a click opens over a page (a menu, a dialog, a list, a notification), to be checked as it
// stands open: `open(k)` opens it and waits for it; `close(k)`, where given, closes it by Escape;
// `shown` is what opened.
const opens = (name, trigger, shown) => ({
  name,
  shown,
  open: async (k) => {
    await k.page.click(trigger);
    await k.page.waitForSelector(shown);
    await settled(k.page);
  },
  close: async (k) => {
    await k.page.keyboard.press('Escape');
    await k.page.waitForSelector(shown, { state: 'detached' });
    await k.page.mouse.move(0, 0);
  },
});

const advancedOpens = {
  general: [
    opens('liste', '.adv[data-section="general"] .adv-select-button', '.adv-select-list'),
    opens('språkliste', '.adv[data-section="general"] .adv-chip-input', '.adv-chip-list'),
    opens('modelliste', '.adv-model-button', '.adv-model-list'),
  ],
  models: [opens('forklaring', '.adv [aria-expanded][aria-label="Forklaring"]', '.adv-legend-pop[role="dialog"]')],
};

// The pages by route, each with what shows that it has drawn and what opens on it.
export const pages = [
  { name: 'hjem', route: '#/hjem', ready: '[data-page="hjem"]',
    opened: [
      opens('meny', '[data-page="hjem"] .h-action[aria-haspopup="menu"]', '.h-menu[role="menu"]'),
      { name: 'varsel',
        shown: '[data-sonner-toast]',
        open: async (k) => {
          await k.emit('main', 'recording-error', { error_type: 'no_input_device' });
          // Held by the pointer over it, as a user reading it holds it: its few seconds run on
          // otherwise, and on a busy machine they run out before the checks have looked at it.
          await k.page.hover('[data-sonner-toast]');
          await settled(k.page);
        },
        // Let go, its time runs out on the page's installed clock rather than waited for.
        close: async (k) => {
          await k.page.mouse.move(0, 0);
          await k.waitFor('the notification gone', async () => {
            await k.page.clock.runFor(5_000);
            return (await k.page.locator('[data-sonner-toast]').count()) === 0;
          });
        } },
    ] },
  { name: 'moter', route: '#/moter', ready: '[data-page="moter"] [data-testid="mote-row"]',
    opened: [
      opens('meny', `[data-row-id="${ids.done}"] .mt-row-tools button[aria-label="Mer"]`, '.mt-menu [role="menu"]'),
      opens('spørsmål', '[data-testid="chat-bar"]', '[data-testid="chat"]'),
    ] },
  { name: 'mote', route: '#/moter', ready: '[data-page="moter"] [data-testid="mote-row"]',
    then: async (page) => {
      await page.locator(`[data-row-id="${ids.done}"]`).click();
      await page.waitForSelector('[data-page="moter"][data-view="mote"]');
    },
    opened: [
      opens('meny', '.mt-view-menu button[aria-label="Mer"]', '.mt-menu [role="menu"]'),
      opens('talernavn', 'button.mt-disc[data-slot]', '[data-speaker-form]'),
    ] },
  { name: 'notater', route: '#/notater', ready: '[data-page="notater"]',
    then: async (page) => {
      // The list stands in skeleton rows while it loads: what it holds is known once they are gone.
      await page.waitForFunction(() => !document.querySelector('[data-testid="notes-list"] .n-row-skeleton'));
      if ((await page.locator('[data-testid="notes-list"] button.n-row').count()) === 0) {
        await page.click('[data-testid="notes-new"]');
        await page.fill('[data-testid="notes-text"]', 'Planlegging av sommerfesten for hele avdelingen i Trondheim\nBestille lokale, mat og musikk før fristen i mai.');
      }
      await page.locator('[data-testid="notes-list"] button.n-row').first().click();
    } },
  { name: 'vovediz', route: '#/vovediz', ready: '[data-page="vovediz"]',
    opened: [opens('del', '[data-page="vovediz"] .v-button:has-text("Del")', '[role="dialog"]')] },
  { name: 'ordliste', route: '#/ordliste', ready: '[data-page="ordliste"]' },
  { name: 'stil', route: '#/stil', ready: '[data-page="stil"]' },
  ...['snakk', 'personvern', 'konto', 'koblinger', 'generelt'].map((s) => ({ name: `innstillinger-${s}`, route: `#/innstillinger/${s}`, ready: '[data-page="innstillinger"]' })),
  ...['general', 'history', 'models', 'advanced', 'debug', 'about'].map((s) => ({
    name: `avansert-${s}`, route: '#/avansert', ready: '.adv',
    then: async (page) => {
      await page.click(`[data-section-button="${s}"]`);
      await page.waitForSelector(`.adv[data-section="${s}"]`);
    },
    opened: advancedOpens[s] ?? [],
  })),
];

// A notification as the back end raises one, held in sight while it is looked at: its few seconds
// run on the page's clock (installed), paused until notificationGone lets them run out. On a busy
// machine the looking outlasts them. The paused clock holds the page's frames too: nothing that
// waits on one (a wait for a function, forced colours switched) can run meanwhile.
export async function raiseNotification(k) {
  await pauseClockAhead(k.page);
  await k.emit('main', 'recording-error', { error_type: 'no_input_device' });
  await k.waitFor('the notification shown', async () => {
    await k.page.clock.runFor(100);
    return (await k.page.locator('[data-sonner-toast]').count()) > 0;
  });
  await settled(k.page);
}

export async function notificationGone(k) {
  await k.waitFor('the notification gone', async () => {
    await k.page.clock.runFor(5_000);
    return (await k.page.locator('[data-sonner-toast]').count()) === 0;
  });
  await k.page.clock.resume();
}

// Finite animations have run, so the check and the picture see the still page. An animation the
// page cancels meanwhile (its element replaced as a step re-renders) has settled too: its promise
// rejects.
export const settled = (page) =>
  page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity).map((a) => a.finished.catch(() => {}))));

// The browser's next frame, seen by the first report of a size observer of the page: what changed
// before it has been laid out, the media queries have reported (the rail takes the checklist out of
// the sidebar then) and the page's own size observers have been told. A pair of animation frames
// would not do: the installed clock runs them on its timers, frames or none, and on a busy machine
// they ran out before the frame came.
export const nextFrame = (page) =>
  page.evaluate(() => new Promise((r) => {
    const seen = new ResizeObserver(() => (seen.disconnect(), r()));
    seen.observe(document.documentElement);
  }));

// The window resized round the loaded page: the page learns of its new width in the browser's next
// frame, and its animations then run to their end.
export async function resize(page, size) {
  await page.setViewportSize(size);
  await nextFrame(page);
  await settled(page);
}

// In the page: runs `move`, which scrolls `boxes` (or some of them) without smooth scrolling, and
// resolves once each box it moved has heard its scroll end, by which the page has heard the scroll
// itself. A box that did not move hears nothing and is not waited for. Handed to the page as text.
export function scrollsEnd(boxes, move) {
  const at = (e) => [e.scrollLeft, e.scrollTop];
  const before = boxes.map(at);
  const targetOf = (e) => (e === document.scrollingElement ? document : e);
  const waiting = new Set();
  const ended = new Promise((done) => {
    const heard = (event) => {
      waiting.delete(event.target);
      if (waiting.size === 0) (document.removeEventListener('scrollend', heard, true), done());
    };
    document.addEventListener('scrollend', heard, true);
    move();
    boxes.forEach((e, i) => {
      const now = at(e);
      if (now[0] !== before[i][0] || now[1] !== before[i][1]) waiting.add(targetOf(e));
    });
    if (waiting.size === 0) heard({ target: null });
  });
  return ended;
}

// The seed's model loaded. Until it is, the sidebar's readiness badge («Laster») stands where the
// getting-started checklist shows once dictation can run: a page shown before then shows the other
// one, and changes under the checks when the model is in (on a loaded machine seconds after start).
// The model loaded, waited for as long as test t runs: a busy machine loads it later, and a wait
// that runs out with the test says what the page and the program showed.
export const modelLoaded = (t, k) =>
  k.waitFor('the model loaded', async () => (await invoke(k.page, 'get_model_load_status')).ok?.is_loaded === true);

// A kvisla with the seed, `rows` texts of history and the week's figures, on the pages' fixed
// clock, its model loaded. The page is loaded anew once the history and the clock are in place:
// its first load, made before them, showed the history as it stood then on the real day, and the
// page took in the seed and the day only when it next looked (at the next minute, or as the window
// got its focus back when Tab came round past the page's end), changing under the checks. What
// the page must start with (`media`: reduced motion) is set before that load.
export async function startSeeded(t, rows, { texts, media } = {}) {
  const k = await startKvisla({ t, env: env(), seed });
  seedRows(k.dataDir, rows, texts);
  seedStats(k.dataDir);
  if (media) await k.page.emulateMedia(media);
  await k.page.clock.install({ time: fixedNow });
  await k.page.reload();
  await modelLoaded(t, k);
  return k;
}

export async function show(k, p) {
  const page = k.page;
  await page.goto(`${k.origin}/?window=main${p.route}`);
  await page.waitForSelector(p.ready);
  if (p.then) await p.then(page);
  // Loaded: no placeholder is left standing in for content still on its way.
  await page.waitForFunction(() => !document.querySelector('.m-skeleton, .h-skeleton, [aria-busy="true"]'));
  await page.mouse.move(0, 0);
  await settled(page);
}


// The onboarding flow's steps, and a kvisla that starts in it (no model hub to reach).
export const onboardingSteps = ['velkommen', 'tilgang', 'konto', 'modeller', 'prov', 'stil', 'ferdig'];
export const startOnboarding = (t) => startKvisla({ t, onboarded: false, env: { KVISL_TEST_DESKTOP: '1', HF_ENDPOINT: 'http://127.0.0.1:9' } });

// A step of the flow by a fresh load of its route (a change of the hash alone would not start the
// flow again), settled.
export async function showStep(k, step) {
  const page = k.page;
  await page.goto(`${k.origin}/?window=main#/onboarding/${step}/1`);
  await page.reload();
  await page.waitForSelector(`[data-screen="flow"][data-step="${step}"]`);
  await page.mouse.move(0, 0);
  await settled(page);
}

// Runs `each(k, item)` over `items` on several kvislas at once, each in a tab of its own started by
// `start()` and taking the next item as it finishes one. A page's checks wait mostly on the
// browser's frames (a picture of the window waits two), which tabs side by side wait on together.
// The first error is thrown once every kvisla has stopped; the others take no further item.
export async function onSeveral(items, start, each, workers = 3) {
  const queue = [...items];
  let failed = null;
  const worker = async () => {
    let k;
    try {
      k = await start();
      while (queue.length > 0 && !failed) {
        const item = queue.shift();
        try {
          await each(k, item);
        } catch (error) {
          // Told with the item it stopped on: the tabs share the items out, so its place says nothing.
          const name = typeof item === 'string' ? item : item?.name;
          if (name && error instanceof Error) error.message = `${name}: ${error.message}`;
          throw error;
        }
      }
    } catch (error) {
      failed ??= error;
    } finally {
      await k?.stop();
    }
  };
  await Promise.all(Array.from({ length: Math.min(workers, queue.length) }, worker));
  if (failed) throw failed;
}
