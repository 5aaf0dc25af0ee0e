import { beforeEach, describe, expect, it, vi } from 'vitest';
import { backend } from '../../testing/fakeBackend';
import { fallbackPatch, loadChoices, readChoices, saveChoices } from '../stil';
import { mergePatch, type KvislPatch } from '../../stores/kvislSettingsStore';
import { kvislSettings } from '../../testing/kvislSettingsFixtures';

vi.mock('../../theme/ipc', async () => (await import('../../testing/fakeBackend')).ipcMock);

const choices = { meldinger: 'helt_uformell', jobbchat: 'formell', epost: 'noytral', ki_og_andre: 'uformell' } as const;

beforeEach(() => {
  backend.reset();
  localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

describe('style choices', () => {
  it('patches the text block when the style command is missing, with every row', async () => {
    backend.on('set_kvisl_settings', ({ patch }: Record<string, unknown>) => mergePatch(kvislSettings(), patch as KvislPatch));
    const heard: Event[] = [];
    window.addEventListener('kvisl-kom-i-gang-les', (e) => heard.push(e), { once: true });
    expect(await saveChoices(choices)).toBe(true);
    expect(backend.callsOf('set_slik_skriver_du')).toEqual([{ choices }]);
    expect(backend.callsOf('set_kvisl_settings')).toEqual([
      {
        patch: {
          text: {
            per_category: {
              meldinger: { style: 'helt_uformell' },
              jobbchat: { style: 'formell' },
              chat: { style: 'formell' },
              epost: { style: 'noytral' },
              ki_og_terminal: { style: 'uformell' },
              dokument: { style: 'uformell' },
              annet: { style: 'uformell' },
            },
            slik_skriver_du_valgt: true,
          },
        },
      },
    ]);
    expect(JSON.parse(localStorage.getItem('kvisla.slikSkriverDu')!)).toEqual(choices);
    expect(heard).toHaveLength(1);
  });

  it('retries once with helt_uformell softened when the first patch is refused', async () => {
    backend.on('set_kvisl_settings', ({ patch }: Record<string, unknown>) => {
      if (JSON.stringify(patch).includes('helt_uformell')) throw 'invalid style';
      return kvislSettings();
    });
    expect(await saveChoices(choices)).toBe(true);
    const patches = backend.callsOf('set_kvisl_settings');
    expect(patches).toHaveLength(2);
    expect(patches[1]).toEqual({ patch: fallbackPatch(choices, true) });
    expect(JSON.stringify(patches[1])).not.toContain('helt_uformell');
  });

  it('fails after the retry is refused too, keeping the browser copy', async () => {
    backend.fail('set_kvisl_settings', 'refused');
    expect(await saveChoices(choices)).toBe(false);
    expect(backend.callsOf('set_kvisl_settings')).toHaveLength(2);
    expect(localStorage.getItem('kvisla.slikSkriverDu')).not.toBeNull();
  });

  it('takes the style command when it answers, without a patch', async () => {
    backend.on('set_slik_skriver_du', {});
    expect(await saveChoices(choices)).toBe(true);
    expect(backend.callsOf('set_kvisl_settings')).toHaveLength(0);
  });

  it.each([
    ['the back end answers', { on: choices }, null, choices],
    ['the command is missing: the browser copy', null, choices, choices],
    ['nothing anywhere: neutral', null, null, { meldinger: 'noytral', jobbchat: 'noytral', epost: 'noytral', ki_og_andre: 'noytral' }],
  ])('loads: %s', async (_, answer, stored, expected) => {
    if (answer) backend.on('get_slik_skriver_du', answer.on);
    if (stored) localStorage.setItem('kvisla.slikSkriverDu', JSON.stringify(stored));
    expect(await loadChoices()).toEqual(expected);
  });

  it('shows a choice a kind does not offer as neutral', () => {
    expect(readChoices({ ...choices, epost: 'helt_uformell' })).toEqual({ ...choices, epost: 'noytral' });
    expect(readChoices({ ...choices, epost: 'rar' })).toBeNull();
  });
});
