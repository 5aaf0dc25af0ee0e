import { describe, expect, it } from 'vitest';
import { i18n } from '../i18n';

describe('built-in texts', () => {
  it('names the application in both built-in languages', () => {
    expect(i18n.t('app', { lng: 'nb' })).toBe('Kvisla');
    expect(i18n.t('app', { lng: 'en' })).toBe('Kvisla');
  });
});
