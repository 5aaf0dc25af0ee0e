// The product settings block as a fresh store writes it, with a test's changes merged in.
import { mergePatch, type KvislPatch } from '../stores/kvislSettingsStore';
import type { CategoryOverride, KvislSettings } from '../theme/bindings/types.gen';

const noOverride = (): CategoryOverride => ({ level: null, style: null, small_numbers_as_words: null });

export function kvislSettings(patch: KvislPatch = {}): KvislSettings {
  const fresh: KvislSettings = {
    engine: { model_choice: 'auto', tier: null, speed_test_p50_ms: null, pair_marks: true },
    gesture: { fn_space_lock: true, mis_press_guard: true, no_speech_cancel_s: 5, max_dictation_min: 20, join_space: true },
    text: {
      default_level: 'l3',
      default_style: 'noytral',
      skriftform: 'bokmal',
      bokmalsform: 'moderat',
      per_category: {
        ki_og_terminal: { ...noOverride(), small_numbers_as_words: false },
        epost: noOverride(),
        chat: noOverride(),
        dokument: noOverride(),
        annet: noOverride(),
        meldinger: noOverride(),
        jobbchat: noOverride(),
      },
      format: {
        percent: 'sign',
        money: 'kroner',
        time: 'dot',
        phone: 'pairs',
        group_four_digits: true,
        small_numbers_as_words: true,
        forget_command: false,
        chat_lowercase: false,
      },
      message_layout: { epost: null, meldinger: null, jobbchat: null, dokument: null, annet: null },
      slik_skriver_du_valgt: false,
    },
    privacy: { history_retention: 'days7', audio_retention: 'off', learn_from_corrections: false },
    diag: { save_latency: false, consent_date: null },
    processing_mode: 'local',
    polish: { enabled: null, budget_ms: 600, chain: null },
    mote: { behold_lyd: false, referat_claude: false, andre_talere: true },
    pille: { alltid: true, valgt: false, hoyre: false },
    sky: { paa: null, adresse: null },
  };
  return mergePatch(fresh, patch);
}
