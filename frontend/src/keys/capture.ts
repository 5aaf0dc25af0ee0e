// The talk-key capture: listens to the low-level recorder's key events or to the page's own key
// events, shows the combination as it grows and commits it when the keys are let go.
import { listen, type Unlisten } from '../theme/ipc';
import { commands } from '../theme/bindings/commands.gen';
import { unwrap } from '../theme/bindings/shapes';
import { notifyError } from '../lib/notify';
import type { Platform } from '../lib/platform';
import { useSettingsStore } from '../stores/settingsStore';
import { combination, keyName, refusedBinding } from './names';

export interface VimseKeysEvent {
  hotkey_string: string;
  is_key_down: boolean;
  key: string | null;
  modifiers: string[];
}

export interface CaptureOptions {
  save?: boolean;
  escapeCancels?: boolean;
  onDone?: (outcome: CaptureOutcome) => void;
}

export type CaptureOutcome = { kind: 'saved' | 'kept' | 'refused' | 'failed'; binding: string } | { kind: 'cancelled' };

// What the capture needs of the rest of the page; tests hand in their own.
export interface CaptureHost {
  // The back end's key recorder, for the low-level keyboard implementation, and the shortcuts
  // that are paused while the page itself captures.
  startKeyRecording(bindingId: string): Promise<unknown>;
  stopKeyRecording(): Promise<unknown>;
  suspendBindings(): Promise<unknown>;
  resumeBindings(): Promise<unknown>;
  listen(event: string, handler: (payload: VimseKeysEvent) => void): Unlisten;
  keyboardImplementation(): unknown;
  cancelBinding(): string | undefined;
  updateBinding(id: string, binding: string): Promise<void>;
  notifyError(key: string): void;
  target: Pick<Window, 'addEventListener' | 'removeEventListener'>;
}

export function pageHost(): CaptureHost {
  return {
    startKeyRecording: (bindingId) => unwrap(commands.startVimseKeysRecording(bindingId)),
    stopKeyRecording: () => unwrap(commands.stopVimseKeysRecording()),
    suspendBindings: () => unwrap(commands.suspendAllBindings()),
    resumeBindings: () => unwrap(commands.resumeAllBindings()),
    listen: (event, handler) => listen<VimseKeysEvent>(event, (e) => handler(e.payload)),
    keyboardImplementation: () => useSettingsStore.getState().settings?.keyboard_implementation,
    cancelBinding: () => useSettingsStore.getState().settings?.bindings?.cancel?.current_binding,
    updateBinding: (id, binding) => useSettingsStore.getState().updateBinding(id, binding),
    notifyError: (key) => notifyError(key),
    target: window,
  };
}

export class KeyCapture {
  private mode: 'off' | 'starting' | 'vimse' | 'page' = 'off';
  private unlisten: Unlisten | null = null;
  private held = new Set<string>();
  private pressed: string[] = [];
  private lastWithKey: string | null = null;
  private lastModifierOnly: string | null = null;
  private ending = false;
  private suspending: Promise<unknown> | null = null;

  constructor(
    private readonly host: CaptureHost,
    private readonly bindingId: string,
    private readonly platform: Platform,
    private readonly options: CaptureOptions,
    private readonly onPartial: (partial: string | null) => void,
    private readonly onRunning: (running: boolean) => void,
  ) {}

  get running(): boolean {
    return this.mode !== 'off';
  }

  async start(): Promise<void> {
    if (this.mode !== 'off') return;
    this.mode = 'starting';
    this.reset();
    this.onRunning(true);
    if (this.host.keyboardImplementation() === 'vimse_keys') {
      // Listen first so that no key pressed right after the recorder starts is missed. The
      // recorder hears Escape too, and so does the page when the window has the focus: whichever
      // comes first cancels.
      this.unlisten = this.host.listen('vimse-keys-event', (event) => this.onVimseKeys(event));
      this.host.target.addEventListener('keydown', this.onEscape, true);
      try {
        await this.host.startKeyRecording(this.bindingId);
      } catch (error) {
        this.unlisten?.();
        this.unlisten = null;
        this.host.target.removeEventListener('keydown', this.onEscape, true);
        this.mode = 'off';
        this.onRunning(false);
        if (String(error).includes('secure-input-active')) this.host.notifyError('secureInput.recorderBlocked');
        else {
          console.error('Failed to start key capture:', error);
          this.host.notifyError('kvisl_common.keyFailed');
        }
        return;
      }
      if (this.mode === 'starting') this.mode = 'vimse';
      return;
    }
    // The box asks for the keys from now on, so it hears them from now on: keys let go before the
    // bindings are suspended would otherwise leave the capture waiting.
    this.host.target.addEventListener('keydown', this.onKeyDown, true);
    this.host.target.addEventListener('keyup', this.onKeyUp, true);
    const suspending = this.host.suspendBindings().catch((error) => {
      console.error('Failed to start key capture:', error);
    });
    this.suspending = suspending;
    await suspending;
    if (this.mode === 'starting') this.mode = 'page';
  }

  cancel(): void {
    if (this.mode === 'off') return;
    void this.finish({ kind: 'cancelled' });
  }

  private reset(): void {
    this.held.clear();
    this.pressed = [];
    this.lastWithKey = null;
    this.lastModifierOnly = null;
    this.onPartial(null);
  }

  private onVimseKeys(event: VimseKeysEvent): void {
    if (this.ending) return;
    if (event.is_key_down && event.key === 'escape' && this.options.escapeCancels) {
      this.cancel();
      return;
    }
    if (event.is_key_down) {
      if (!event.hotkey_string) return;
      this.onPartial(event.hotkey_string);
      if (event.key) this.lastWithKey = event.hotkey_string;
      else this.lastModifierOnly = event.hotkey_string;
      return;
    }
    if (event.key) {
      const binding = this.lastWithKey ?? event.hotkey_string;
      if (binding) void this.commit(binding);
      return;
    }
    if ((event.modifiers ?? []).length === 0 && !this.lastWithKey && this.lastModifierOnly) {
      void this.commit(this.lastModifierOnly);
    }
  }

  // Escape, caught before the page's other handlers, ends the capture without a word.
  private readonly onEscape = (event: KeyboardEvent): boolean => {
    if (event.key !== 'Escape' || !this.options.escapeCancels || this.ending) return false;
    event.preventDefault();
    event.stopPropagation();
    this.cancel();
    return true;
  };

  private readonly onKeyDown = (event: KeyboardEvent): void => {
    if (this.ending || this.onEscape(event)) return;
    event.preventDefault();
    event.stopPropagation();
    const name = keyName(event, this.platform);
    this.held.add(name);
    if (!this.pressed.includes(name)) this.pressed.push(name);
    this.onPartial(this.pressed.join('+'));
  };

  private readonly onKeyUp = (event: KeyboardEvent): void => {
    if (this.ending) return;
    event.preventDefault();
    event.stopPropagation();
    this.held.delete(keyName(event, this.platform));
    if (this.held.size === 0 && this.pressed.length > 0) void this.commit(combination(this.pressed));
  };

  private async commit(binding: string): Promise<void> {
    this.ending = true;
    if (refusedBinding(binding, this.bindingId, this.host.cancelBinding())) {
      this.host.notifyError('kvisl_common.keyTyping');
      await this.finish({ kind: 'refused', binding });
      return;
    }
    if (this.options.save === false) {
      await this.finish({ kind: 'kept', binding });
      return;
    }
    try {
      await this.host.updateBinding(this.bindingId, binding);
      await this.finish({ kind: 'saved', binding });
    } catch (error) {
      console.error('Failed to change binding:', error);
      this.host.notifyError('kvisl_common.keyFailed');
      await this.finish({ kind: 'failed', binding });
    }
  }

  private async finish(outcome: CaptureOutcome): Promise<void> {
    const mode = this.mode;
    this.mode = 'off';
    this.ending = false;
    this.unlisten?.();
    this.unlisten = null;
    this.host.target.removeEventListener('keydown', this.onKeyDown, true);
    this.host.target.removeEventListener('keyup', this.onKeyUp, true);
    this.host.target.removeEventListener('keydown', this.onEscape, true);
    this.reset();
    this.onRunning(false);
    try {
      if (mode === 'vimse' || (mode === 'starting' && this.host.keyboardImplementation() === 'vimse_keys')) {
        await this.host.stopKeyRecording();
      } else if (mode !== 'off') {
        // A capture that ends before its suspend has answered resumes after it, never before.
        await this.suspending;
        await this.host.resumeBindings();
      }
    } catch (error) {
      console.error('Failed to end key capture:', error);
    }
    this.options.onDone?.(outcome);
  }
}
