import { describe, expect, it } from 'vitest';
import { routeFromHash, sectionFromHash, visibleRoutes } from '../routes';
import { isDebugChord } from '../debugChord';
import { skyFor } from '../sky';
import { defaultChineseScript } from '../systemLanguages';

describe('routes', () => {
  it.each([
    ['', false, 'hjem'],
    ['#/', false, 'hjem'],
    ['#/moter', false, 'moter'],
    ['#moter', false, 'moter'],
    ['#/innstillinger/konto', false, 'innstillinger'],
    ['#/ukjent', false, 'hjem'],
    ['#/avansert', false, 'hjem'],
    ['#/avansert', true, 'avansert'],
    ['#/toString', false, 'hjem'],
  ])('%j with debug mode %s selects %s', (hash, debug, route) => {
    expect(routeFromHash(hash, debug)).toBe(route);
  });

  it('reads the settings section', () => {
    expect(sectionFromHash('#/innstillinger/konto')).toBe('konto');
    expect(sectionFromHash('#/innstillinger/tull')).toBeNull();
    expect(sectionFromHash('#/moter')).toBeNull();
  });

  it('lists the advanced page last and only in debug mode', () => {
    expect(visibleRoutes(false)).toEqual(['hjem', 'moter', 'notater', 'vovediz', 'ordliste', 'stil', 'innstillinger']);
    expect(visibleRoutes(true).at(-1)).toBe('avansert');
  });
});

describe('the debug chord', () => {
  const key = (init: KeyboardEventInit, target: Element = document.body) => {
    const event = new KeyboardEvent('keydown', { code: 'KeyD', shiftKey: true, altKey: true, ...init });
    Object.defineProperty(event, 'target', { value: target });
    return event;
  };
  const field = (tag: string) => document.createElement(tag);
  const editable = Object.assign(document.createElement('div'), { contentEditable: 'true' });
  // jsdom does not derive isContentEditable from the attribute.
  Object.defineProperty(editable, 'isContentEditable', { value: true });

  it.each([
    ['Ctrl+Shift+Alt+D', () => key({ ctrlKey: true }), true],
    ['Cmd+Shift+Alt+D', () => key({ metaKey: true }), true],
    ['without Alt', () => key({ ctrlKey: true, altKey: false }), false],
    ['without Shift', () => key({ ctrlKey: true, shiftKey: false }), false],
    ['without Ctrl or Cmd', () => key({}), false],
    ['another key', () => key({ ctrlKey: true, code: 'KeyE' }), false],
    ['in an input', () => key({ ctrlKey: true }, field('input')), false],
    ['in a text area', () => key({ ctrlKey: true }, field('textarea')), false],
    ['in a select', () => key({ ctrlKey: true }, field('select')), false],
    ['in editable text', () => key({ ctrlKey: true }, editable), false],
  ])('%s toggles: %s', (_, event, toggles) => {
    expect(isDebugChord(event())).toBe(toggles);
  });
});

describe('the sky', () => {
  it.each([
    [new Date(1970, 0, 1, 12), 'reine'],
    [new Date(1970, 0, 2, 0, 1), 'geiranger'],
    [new Date(1970, 0, 3, 23, 59), 'lysefjorden'],
    [new Date(1970, 0, 4), 'hellesylt'],
    [new Date(1970, 0, 5), 'reine'],
    [new Date(2027, 2, 10, 23, 30), 'hellesylt'], // day 20887
  ])('on %s shows %s', (date, sky) => {
    expect(skyFor(date)).toBe(sky);
  });
});

describe('the Chinese script choice', () => {
  it.each([
    ['simplified', 'zh-TW', 'zh-Hans'],
    ['traditional_tw', 'en', 'zh-Hant'],
    ['traditional_hk', 'en', 'zh-HK'],
    ['as_transcribed', 'zh-HK', 'zh-HK'],
    [null, 'zh-MO', 'zh-HK'],
    [null, 'zh-TW', 'zh-Hant'],
    [null, 'zh-Hant', 'zh-Hant'],
    [null, 'zh-CN', 'zh-Hans'],
    [null, 'nb-NO', 'zh-Hans'],
  ])('setting %s with browser %s gives %s', (script, browser, choice) => {
    expect(defaultChineseScript({ languages: [], chinese_script: script }, browser)).toBe(choice);
  });
});
