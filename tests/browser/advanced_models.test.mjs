// The models section of the advanced page against the real back end: "yours" lists the models the
// store finds on disk, a model deleted through its question leaves the disk, and the retired-model
// notice deletes the retired models' files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { hasChromium, root, startKvisla, until } from './lib/kvisla.mjs';
import { env } from './lib/history_seed.mjs';
import { outOfBounds } from './lib/page_checks.mjs';
import { settled } from './lib/pages.mjs';

const catalog = JSON.parse(readFileSync(join(root, 'src', '1_ground', 'catalog', 'catalog.json'), 'utf8'));
const catalogFile = (id) => {
  const m = catalog.models.find((x) => x.id === id);
  const file = m.files[m.quant].filename;
  return { id: `${m.repository}/${file}`, file, name: m.name };
};
// Seven models on disk besides the bundled one, among them long names and a custom file.
const ON_DISK = ['whisper-small', 'whisper-tiny', 'parakeet-tdt-0.6b-v3', 'nemotron-speech-streaming-en-0.6b', 'multitalker-parakeet-streaming-0.6b-v1', 'gigaam-v3-ctc'].map(catalogFile);
const CUSTOM = 'mitt-eget-opptak-med-et-svaert-langt-filnavn';
const RETIRED = ['moonshine-base', 'canary-180m-flash'];
const toast = (page, text) => page.waitForSelector(`[data-sonner-toast] >> text=${text}`);

// The advanced page shows in debug mode.
function seed(dataDir) {
  writeFileSync(
    join(dataDir, 'settings_store.json'),
    JSON.stringify({ settings: { onboarding_completed: true, selected_model: 'kvisl-tone-test', spoken_languages: ['en'], debug_mode: true, keyboard_implementation: 'global_shortcut', audio_feedback: false } }),
  );
  const models = join(dataDir, 'models');
  mkdirSync(models, { recursive: true });
  for (const m of ON_DISK) writeFileSync(join(models, m.file), 'weights');
  writeFileSync(join(models, `${CUSTOM}.gguf`), 'weights');
  for (const id of RETIRED) {
    mkdirSync(join(models, id), { recursive: true });
    writeFileSync(join(models, id, 'model.bin'), 'old');
  }
}

async function openModels(k) {
  await k.page.waitForSelector('.m-nav-item');
  await k.page.click('.m-nav-item[data-route="avansert"]');
  await k.page.click('[data-section-button="models"]');
  await k.page.waitForSelector('.adv[data-section="models"] .mdl-row');
}

// The rows of the first section, which has no divider of its own.
const yours = (page) =>
  page.$$eval('.adv[data-section="models"] .mdl-list > *', (nodes) => {
    const ids = [];
    for (const n of nodes) {
      if (n.classList.contains('mdl-divider')) break;
      const row = n.matches('[data-model]') ? n : n.querySelector('[data-model]');
      if (row) ids.push(row.getAttribute('data-model'));
    }
    return ids;
  });

test('the models section lists your models, deletes one through its question and removes the retired files', { timeout: 180_000 }, async (t) => {
  if (!hasChromium()) return t.skip('no Chromium');
  const k = await startKvisla({ t, env: env(), seed });
  try {
    const page = k.page;
    await openModels(k);
    const models = join(k.dataDir, 'models');

    // The seeded files and the bundled models: the one in use first, five shown, a toggle for the rest.
    const first = await yours(page);
    assert.equal(first.length, 5);
    assert.equal(first[0], 'kvisl-tone-test');
    const toggle = page.locator('[data-show-more]');
    const hiddenText = await toggle.innerText();
    await toggle.click();
    const all = await yours(page);
    assert.equal(hiddenText, `Vis ${all.length - 5} til`);
    for (const id of [CUSTOM, ...ON_DISK.map((m) => m.id)]) assert.ok(all.includes(id), `${id} is not in yours`);
    assert.deepEqual(all.filter((id) => id !== CUSTOM && !ON_DISK.some((m) => m.id === id) && !id.startsWith('kvisl-')), []);
    assert.equal(await toggle.innerText(), 'Vis færre');
    // Catalogue models carry their bokmål descriptions.
    const small = page.locator(`[data-model="${ON_DISK[0].id}"]`);
    assert.match(await small.locator('.mdl-second').innerText(), /Liten flerspråklig modell/);
    await k.screenshot('advanced-models-yours');

    // The legend over the actions column opens and closes with Escape.
    await page.getByRole('button', { name: 'Forklaring' }).click();
    const legend = page.getByRole('dialog', { name: 'Forklaring' });
    assert.match(await legend.innerText(), /under 5 %[\s\S]*5–10 %[\s\S]*over 30 %[\s\S]*under 2 s[\s\S]*3,5–7,5 s/);
    await k.screenshot('advanced-models-legend');
    await page.keyboard.press('Escape');
    await legend.waitFor({ state: 'detached' });

    // The retired notice: both retired folders go, and it says so.
    const notice = page.locator('[data-retired-notice]');
    await notice.waitFor();
    assert.match(await notice.innerText(), /201 MB/);
    await notice.getByRole('button', { name: 'Slett dem' }).click();
    await toast(page, 'De gamle modellene er slettet');
    for (const id of RETIRED) assert.equal(existsSync(join(models, id)), false, `${id} is still on disk`);
    await notice.waitFor({ state: 'detached' });

    // Deleting a model asks first; Avbryt keeps it, Slett removes its file.
    const long = ON_DISK[3];
    const row = page.locator(`[data-model="${long.id}"]`);
    await row.getByRole('button', { name: `Slett ${long.name}` }).click();
    await row.getByText(`Slette ${long.name}`).waitFor();
    await k.screenshot('advanced-models-delete-question');
    await row.getByRole('button', { name: 'Avbryt' }).click();
    assert.equal(existsSync(join(models, long.file)), true);
    await row.getByRole('button', { name: `Slett ${long.name}` }).click();
    await row.getByRole('button', { name: 'Slett', exact: true }).click();
    await until(t, 'the deleted model file to go', () => !existsSync(join(models, long.file)));
    await until(t, 'the deleted model to leave yours', async () => !(await yours(page)).includes(long.id));

    // In a narrow window the legend stands at the window's foot, also on the page the window opened
    // on, whose entrance must leave nothing behind that moves what is fixed to the window.
    await page.setViewportSize({ width: 320, height: 480 });
    await page.reload();
    await page.click('[data-section-button="models"]');
    await page.getByRole('button', { name: 'Forklaring' }).click();
    await legend.waitFor();
    await settled(page);
    await k.screenshot('advanced-models-legend-320');
    assert.deepEqual(await outOfBounds(page), []);
  } finally {
    await k.stop();
  }
});
