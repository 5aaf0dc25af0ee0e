// @vitest-environment node

import { describe, expect, it } from 'vitest';
import {
  acceleratorChoice, acceleratorOptions, acceleratorWrites, addCustomWord, autoSubmitWrites, capped, historyLimitOf,
  memoryText, noteImageAllowed, noteLinkAllowed, noteToShow, pasteMethods, shownAutoSubmit, shownLanguage, spokenChoices,
} from '../rules';

describe('languages', () => {
  it('lists the first system suggestion first while no spoken language is set', () => {
    expect(spokenChoices([], ['en', 'de', 'nb', 'sv'], ['sv', 'nb'])).toEqual(['sv', 'en', 'de', 'nb']);
    expect(spokenChoices(['en'], ['en', 'de', 'sv'], ['sv'])).toEqual(['de', 'sv']);
  });

  it.each([
    ['fr', ['nb'], [], false, 'fr'], // the model lists nothing
    ['de', ['nb'], ['en', 'de', 'nb'], true, 'de'],
    ['fr', ['nb'], ['en', 'de', 'nb'], true, 'auto'], // a detecting model
    ['fr', ['nb'], ['en', 'de', 'nb'], false, 'nb'], // one spoken language it knows
    ['auto', ['nb', 'sv'], ['de', 'en'], false, 'en'],
    ['auto', ['nb'], ['de', 'fi'], false, 'de'],
  ] as const)('stored %s, spoken %o, supported %o, detects %s shows %s', (stored, spoken, supported, detects, shown) => {
    expect(shownLanguage(stored, spoken, supported, detects)).toBe(shown);
  });
});

describe('auto submit', () => {
  it('shows "off" unless enabled', () => {
    expect(shownAutoSubmit(false, 'ctrl_enter')).toBe('off');
    expect(shownAutoSubmit(true, 'ctrl_enter')).toBe('ctrl_enter');
    expect(shownAutoSubmit(true, undefined)).toBe('enter');
  });
  it.each([
    ['ctrl_enter', false, [['auto_submit_key', 'ctrl_enter'], ['auto_submit', true]]],
    ['ctrl_enter', true, [['auto_submit_key', 'ctrl_enter']]],
    ['off', true, [['auto_submit', false]]],
  ] as const)('%s while enabled is %s writes %o', (choice, enabled, writes) => {
    expect(autoSubmitWrites(choice, enabled)).toEqual(writes);
  });
});

describe('custom words', () => {
  it.each([
    [' a<b>  c ', [], { kind: 'saved', words: ['ab c'] }],
    ['x'.repeat(51), [], { kind: 'invalid' }],
    ['x'.repeat(50), [], { kind: 'saved', words: ['x'.repeat(50)] }],
    ['"\'<>', [], { kind: 'invalid' }],
    ['Kvisla', ['Kvisla'], { kind: 'duplicate', word: 'Kvisla' }],
  ] as const)('%j added to %o', (input, words, result) => {
    expect(addCustomWord(words, input)).toEqual(result);
  });
});

describe('history limit', () => {
  it.each([
    ['-3', null],
    ['abc', null],
    ['1500', 1500],
    ['0', 0],
    ['12', 12],
    ['1.5', null],
  ] as const)('%s saves %s', (text, value) => {
    expect(historyLimitOf(text)).toBe(value);
  });
});

describe('accelerators', () => {
  const answer = {
    transcribe: ['auto', 'gpu', 'cpu'],
    gpu_devices: [
      { id: '0', name: 'Big', total_vram_mb: 8192 },
      { id: '1', name: 'Small', total_vram_mb: 512 },
    ],
  };
  it('labels devices by their memory', () => {
    expect(memoryText(8192)).toBe('8.0 GB');
    expect(memoryText(512)).toBe('512 MB');
    expect(acceleratorOptions(answer).map((o) => o.label || o.labelKey)).toEqual([
      'settings.advanced.acceleration.gpuDevice.auto', 'Big (8.0 GB)', 'Small (512 MB)', 'CPU',
    ]);
  });
  it('shows the first option for a device that is gone', () => {
    const onlyGpu = acceleratorOptions({ ...answer, transcribe: ['gpu'] });
    expect(acceleratorChoice('gpu', 7, onlyGpu)).toBe('gpu:0');
    expect(acceleratorChoice('gpu', 1, acceleratorOptions(answer))).toBe('gpu:1');
    expect(acceleratorChoice('cpu', 1, acceleratorOptions(answer))).toBe('cpu');
  });
  it('writes the device first', () => {
    expect(acceleratorWrites('gpu:1')).toEqual([['transcribe_gpu_device', '1'], ['transcribe_accelerator', 'gpu']]);
    expect(acceleratorWrites('gpu:pci-0000:01:00.0')).toEqual([['transcribe_gpu_device', 'pci-0000:01:00.0'], ['transcribe_accelerator', 'gpu']]);
    expect(acceleratorWrites('cpu')).toEqual([['transcribe_gpu_device', null], ['transcribe_accelerator', 'cpu']]);
  });
});

describe('paste methods', () => {
  it.each([
    ['windows', 'ctrl_v', ['ctrl_v', 'direct', 'none', 'ctrl_shift_v', 'shift_insert']],
    ['linux', 'ctrl_v', ['ctrl_v', 'direct', 'none', 'ctrl_shift_v', 'shift_insert', 'external_script']],
    ['macos', 'ctrl_v', ['ctrl_v', 'none']],
    ['macos', 'direct', ['ctrl_v', 'direct', 'none']],
  ] as const)('%s with %s', (platform, current, values) => {
    expect(pasteMethods(platform, current).map((o) => o.value)).toEqual(values);
  });
});

describe('release notes', () => {
  const notes = ['1.0.0', '1.1.0', '1.2.0', 'readme'];
  it.each([
    ['1.2.0', '1.1.9', '1.2.0'],
    ['1.2.0', '1.1.0', '1.2.0'],
    ['1.1.5', '1.1.0', null],
    ['1.1.5', undefined, '1.1.0'],
    ['v1.2.3-beta', '1.0.0', '1.2.0'],
    ['dev', undefined, null],
    ['1.2.0', '1.2.0', null],
  ] as const)('running %s, seen %s shows %s', (running, seen, note) => {
    expect(noteToShow(notes, running, seen)).toBe(note);
  });
  it('opens only web and mail links and pictures of the notes folder', () => {
    expect([noteLinkAllowed('https://x.no'), noteLinkAllowed('mailto:a@b'), noteLinkAllowed('javascript:alert(1)')]).toEqual([true, true, false]);
    expect([noteImageAllowed('/release-notes/1.2.0/a.png'), noteImageAllowed('/release-notes/../x.png'), noteImageAllowed('https://x/a.png')]).toEqual([true, false, false]);
  });
});

it('keeps the newest lines', () => {
  const lines = Array.from({ length: 1200 }, (_, i) => i);
  expect(capped(lines)).toEqual(lines.slice(200));
});
