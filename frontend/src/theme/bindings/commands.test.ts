// @vitest-environment node
// The generated command bindings take each command's arguments by their described types and
// answer its described result: `npm run typecheck` fails when an expected error below stops being
// one. The calls sit in functions that never run, so no command is sent.
import { describe, expect, it } from 'vitest';
import { commands } from './commands.gen';
import type { Envelope } from './shapes';
import type { AvailableAccelerators, BindingResponse, JsonValue, MoteEndring } from './types.gen';

describe('the generated command bindings', () => {
  it('refuse an argument of the wrong type and give the described result', () => {
    const calls = [
      () => commands.changeBinding('transcribe', 'ctrl+space'),
      // @ts-expect-error a binding's id is text
      () => commands.changeBinding(42, 'ctrl+space'),
      () => commands.changeExternalScriptPathSetting(null),
      // @ts-expect-error the volume is a number
      () => commands.changeAudioFeedbackVolumeSetting('0.5'),
      // @ts-expect-error an enumeration takes only its values' names
      () => commands.changeChineseScriptSetting('latin'),
      () => commands.kvislMoteUpdate('m1', { tittel: null, deltakere: null, notater: 'x', mappe: null }),
      // @ts-expect-error a change names every part, null for one it leaves alone
      () => commands.kvislMoteUpdate('m1', { tittel: 'Ny' }),
      // @ts-expect-error the wrong number of arguments
      () => commands.resetBinding(),
    ];
    const results: [
      () => Promise<Envelope<BindingResponse, string>>,
      () => Promise<AvailableAccelerators>,
      (patch: JsonValue) => ReturnType<typeof commands.setKvislSettings>,
      (edit: MoteEndring) => ReturnType<typeof commands.kvislMoteUpdate>,
    ] = [
      () => commands.resetBinding('transcribe'),
      () => commands.getAvailableAccelerators(),
      (patch) => commands.setKvislSettings(patch),
      (edit) => commands.kvislMoteUpdate('m1', edit),
    ];
    expect(calls).toHaveLength(8);
    expect(results).toHaveLength(4);
  });
});
