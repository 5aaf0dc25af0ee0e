export { bindingText, combination, keyName, isModifierName, refusedBinding, MODIFIER_NAMES } from './names';
export { KeyCapture, pageHost } from './capture';
export type { CaptureHost, CaptureOptions, CaptureOutcome, VimseKeysEvent } from './capture';
export { useKeyCapture } from './useKeyCapture';
export type { KeyCaptureHandle } from './useKeyCapture';
export { keycaps } from '../lib/keycaps';
