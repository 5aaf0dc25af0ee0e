import { describe, expect, it, vi } from 'vitest';
import { bindingText, combination, keyName, refusedBinding } from '../names';
import { KeyCapture, type CaptureHost, type CaptureOutcome, type VimseKeysEvent } from '../capture';

describe('binding text', () => {
  it.each([
    ['ctrl_left+super', 'windows', 'Left Ctrl + Win'],
    ['ctrl_left+super', 'linux', 'Left Ctrl + Super'],
    ['fn', 'macos', 'fn'],
    ['f5', 'windows', 'F5'],
    ['pageup', 'windows', 'Page Up'],
    ['shift+a', 'linux', 'Shift + A'],
    ['alt+numpad 1', 'windows', 'Alt + Numpad 1'],
  ] as const)('%s on %s', (binding, platform, text) => {
    expect(bindingText(binding, platform)).toBe(text);
  });
});

describe('key names', () => {
  it.each([
    [{ code: 'KeyA', key: 'a' }, 'windows', 'a'],
    [{ code: 'F11' }, 'windows', 'f11'],
    [{ code: 'Digit7' }, 'linux', '7'],
    [{ code: 'Numpad4' }, 'linux', 'numpad4'],
    [{ code: 'NumpadAdd' }, 'linux', 'numpad +'],
    [{ code: 'AltLeft', key: 'Alt' }, 'macos', 'option'],
    [{ code: 'AltRight' }, 'windows', 'alt'],
    [{ code: 'MetaLeft' }, 'windows', 'super'],
    [{ code: 'OSRight' }, 'macos', 'command'],
    [{ code: 'ControlRight' }, 'linux', 'ctrl'],
    [{ code: 'BracketLeft' }, 'windows', '['],
    [{ code: 'Quote' }, 'windows', "'"],
    [{ code: 'Escape' }, 'windows', 'esc'],
    [{ code: 'ArrowUp' }, 'windows', 'up'],
    [{ code: 'ContextMenu' }, 'windows', 'menu'],
    [{ code: 'IntlBackslash' }, 'windows', 'intlbackslash'],
    [{ key: 'Meta' }, 'windows', 'win'],
    [{ key: 'Meta' }, 'linux', 'super'],
    [{ key: 'Meta' }, 'macos', 'command'],
    [{ key: 'Alt' }, 'linux', 'alt'],
    [{ key: ' ' }, 'linux', 'space'],
    [{ key: 'ArrowLeft' }, 'linux', 'left'],
    [{ key: 'Left Shift' }, 'linux', 'shift'],
    [{ key: 'Ä' }, 'linux', 'ä'],
    [{ keyCode: 229 }, 'linux', 'unknown-229'],
  ] as const)('%o on %s', (event, platform, name) => {
    expect(keyName(event, platform)).toBe(name);
  });
});

describe('commit rules', () => {
  it.each([
    ['a', 'transcribe', undefined, true],
    ['space', 'transcribe', undefined, true],
    ['return', 'transcribe', undefined, true],
    ['f5', 'transcribe', undefined, false],
    ['ctrl+space', 'transcribe', undefined, false],
    ['ctrl+alt', 'transcribe', undefined, false],
    ['esc', 'transcribe', 'esc', true],
    ['a', 'cancel', 'esc', false],
    ['esc', 'cancel', 'esc', false],
  ] as const)('%s for %s (cancel %s) refused: %s', (binding, id, cancel, refused) => {
    expect(refusedBinding(binding, id, cancel)).toBe(refused);
  });

  it('puts modifiers first, in the order pressed', () => {
    expect(combination(['space', 'alt', 'ctrl'])).toBe('alt+ctrl+space');
  });
});

// A host whose key events are driven by the test.
function harness(
  implementation: string,
  opts: { save?: boolean; escapeCancels?: boolean; startError?: unknown; suspended?: Promise<void> } = {},
) {
  const calls: string[] = [];
  const errors: string[] = [];
  const saved: string[] = [];
  const outcomes: CaptureOutcome[] = [];
  const partials: Array<string | null> = [];
  let vimse: ((e: VimseKeysEvent) => void) | null = null;
  const target = new EventTarget();
  const call = (command: string) => async () => {
    calls.push(command);
    if (command === 'start_vimse_keys_recording' && opts.startError !== undefined) throw opts.startError;
    if (command === 'suspend_all_bindings') await opts.suspended;
    return null;
  };
  const host: CaptureHost = {
    startKeyRecording: call('start_vimse_keys_recording'),
    stopKeyRecording: call('stop_vimse_keys_recording'),
    suspendBindings: call('suspend_all_bindings'),
    resumeBindings: call('resume_all_bindings'),
    listen: (_event, handler) => {
      vimse = handler;
      return () => (vimse = null);
    },
    keyboardImplementation: () => implementation,
    cancelBinding: () => 'esc',
    updateBinding: async (_id, binding) => void saved.push(binding),
    notifyError: (key) => void errors.push(key),
    target: target as unknown as Window,
  };
  const capture = new KeyCapture(
    host,
    'transcribe',
    'windows',
    { save: opts.save, escapeCancels: opts.escapeCancels, onDone: (o) => outcomes.push(o) },
    (p) => partials.push(p),
    () => {},
  );
  const key = (type: 'keydown' | 'keyup', code: string, key = '') =>
    target.dispatchEvent(new KeyboardEvent(type, { code, key, cancelable: true }));
  const send = (e: Partial<VimseKeysEvent>) => vimse?.({ hotkey_string: '', is_key_down: true, key: null, modifiers: [], ...e });
  const settle = () => new Promise((r) => setTimeout(r, 0));
  return { capture, calls, errors, saved, outcomes, partials, key, send, settle, listening: () => vimse !== null };
}

describe('capture through page events', () => {
  it('commits Alt then Control as "alt+ctrl" when both are let go', async () => {
    const h = harness('tauri');
    await h.capture.start();
    expect(h.calls).toEqual(['suspend_all_bindings']);
    h.key('keydown', 'AltLeft', 'Alt');
    h.key('keydown', 'ControlLeft', 'Control');
    h.key('keyup', 'AltLeft', 'Alt');
    expect(h.saved).toEqual([]);
    h.key('keyup', 'ControlLeft', 'Control');
    await h.settle();
    expect(h.partials).toContain('alt+ctrl');
    expect(h.saved).toEqual(['alt+ctrl']);
    expect(h.calls).toEqual(['suspend_all_bindings', 'resume_all_bindings']);
    expect(h.outcomes).toEqual([{ kind: 'saved', binding: 'alt+ctrl' }]);
  });

  it('keeps ctrl+space and refuses "a" alone', async () => {
    const h = harness('tauri');
    await h.capture.start();
    h.key('keydown', 'ControlLeft');
    h.key('keydown', 'Space', ' ');
    h.key('keyup', 'Space', ' ');
    h.key('keyup', 'ControlLeft');
    await h.settle();
    await h.capture.start();
    h.key('keydown', 'KeyA', 'a');
    h.key('keyup', 'KeyA', 'a');
    await h.settle();
    expect(h.saved).toEqual(['ctrl+space']);
    expect(h.errors).toEqual(['kvisl_common.keyTyping']);
    expect(h.outcomes.map((o) => o.kind)).toEqual(['saved', 'refused']);
  });

  it('cancels on Escape when told to, else captures it as "esc"', async () => {
    const cancelling = harness('tauri', { escapeCancels: true });
    await cancelling.capture.start();
    cancelling.key('keydown', 'Escape', 'Escape');
    await cancelling.settle();
    expect(cancelling.outcomes).toEqual([{ kind: 'cancelled' }]);
    expect(cancelling.calls).toContain('resume_all_bindings');

    const capturing = harness('tauri', { save: false });
    await capturing.capture.start();
    capturing.key('keydown', 'ShiftLeft');
    capturing.key('keydown', 'Escape', 'Escape');
    capturing.key('keyup', 'Escape', 'Escape');
    capturing.key('keyup', 'ShiftLeft');
    await capturing.settle();
    expect(capturing.outcomes).toEqual([{ kind: 'kept', binding: 'shift+esc' }]);
    expect(capturing.saved).toEqual([]);
  });

  it('hears keys let go before the bindings are suspended, and resumes them only after', async () => {
    let answer = () => {};
    const h = harness('tauri', { suspended: new Promise<void>((r) => (answer = r)) });
    const started = h.capture.start();
    h.key('keydown', 'F5');
    h.key('keyup', 'F5');
    await h.settle();
    expect(h.saved).toEqual(['f5']);
    expect(h.calls).toEqual(['suspend_all_bindings']);
    answer();
    await started;
    await h.settle();
    expect(h.calls).toEqual(['suspend_all_bindings', 'resume_all_bindings']);
    expect(h.outcomes).toEqual([{ kind: 'saved', binding: 'f5' }]);
  });

  it('does nothing on a second start', async () => {
    const h = harness('tauri');
    await h.capture.start();
    await h.capture.start();
    expect(h.calls).toEqual(['suspend_all_bindings']);
  });
});

describe('capture through the low-level recorder', () => {
  it('commits a modifier-only combination when every modifier is let go', async () => {
    const h = harness('vimse_keys');
    await h.capture.start();
    expect(h.calls).toEqual(['start_vimse_keys_recording']);
    h.send({ hotkey_string: 'ctrl', modifiers: ['ctrl'] });
    h.send({ hotkey_string: 'ctrl+shift', modifiers: ['ctrl', 'shift'] });
    h.send({ hotkey_string: 'ctrl', is_key_down: false, modifiers: ['ctrl'] });
    expect(h.saved).toEqual([]);
    h.send({ hotkey_string: '', is_key_down: false, modifiers: [] });
    await h.settle();
    expect(h.saved).toEqual(['ctrl+shift']);
    expect(h.calls).toEqual(['start_vimse_keys_recording', 'stop_vimse_keys_recording']);
    expect(h.listening()).toBe(false);
  });

  it('commits the last combination with a key on that key\'s release', async () => {
    const h = harness('vimse_keys');
    await h.capture.start();
    h.send({ hotkey_string: 'alt', modifiers: ['alt'] });
    h.send({ hotkey_string: 'alt+f5', key: 'f5', modifiers: ['alt'] });
    h.send({ hotkey_string: 'alt', is_key_down: false, modifiers: ['alt'] });
    h.send({ hotkey_string: 'f5', is_key_down: false, key: 'f5', modifiers: [] });
    await h.settle();
    expect(h.saved).toEqual(['alt+f5']);
  });

  it('cancels quietly on Escape, as the recorder or the page hears it, when told to', async () => {
    for (const press of ['recorder', 'page'] as const) {
      const h = harness('vimse_keys', { escapeCancels: true });
      await h.capture.start();
      h.send({ hotkey_string: 'ctrl', modifiers: ['ctrl'] });
      if (press === 'recorder') h.send({ hotkey_string: 'ctrl+escape', key: 'escape', modifiers: ['ctrl'] });
      else h.key('keydown', 'Escape', 'Escape');
      // The recorder's key-up of Escape comes after the cancel and is no binding.
      h.send({ hotkey_string: 'escape', is_key_down: false, key: 'escape', modifiers: [] });
      await h.settle();
      expect(h.outcomes, press).toEqual([{ kind: 'cancelled' }]);
      expect(h.errors, press).toEqual([]);
      expect(h.saved, press).toEqual([]);
      expect(h.calls, press).toEqual(['start_vimse_keys_recording', 'stop_vimse_keys_recording']);
      expect(h.listening(), press).toBe(false);
    }
    // Where Escape does not cancel, it is a key like any other.
    const h = harness('vimse_keys', { save: false });
    await h.capture.start();
    h.send({ hotkey_string: 'shift+escape', key: 'escape', modifiers: ['shift'] });
    h.send({ hotkey_string: 'escape', is_key_down: false, key: 'escape', modifiers: [] });
    await h.settle();
    expect(h.outcomes).toEqual([{ kind: 'kept', binding: 'shift+escape' }]);
  });

  it.each([
    ['error: secure-input-active', 'secureInput.recorderBlocked'],
    ['no hook', 'kvisl_common.keyFailed'],
  ])('a start failing with %s shows %s and does not capture', async (error, text) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const h = harness('vimse_keys', { startError: error });
    await h.capture.start();
    expect(h.errors).toEqual([text]);
    expect(h.capture.running).toBe(false);
    expect(h.listening()).toBe(false);
  });
});
