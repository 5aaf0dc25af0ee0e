import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../../theme/ipc', () => ({ invoke: vi.fn(() => Promise.reject(new Error('no bridge'))), listen: () => () => {} }));

const { i18n } = await import('../../../theme/i18n');
const { useOnboardingStore } = await import('../../../models/onboardingStore');
const { closePreview, isPreviewStep, openPreview } = await import('../session');

const KEY = 'vimse.onboarding';
const stored = { step: 'model', languages: ['de'], script: 'zh-HK', modelId: 'whisper-small', extraModelId: null, downloadId: 'whisper-small', welcomeBack: false, lessons: { hold: true, tap: false }, returnTo: null, atLogin: false };

afterEach(async () => {
  localStorage.clear();
  await i18n.changeLanguage('nb');
});

describe('the preview session', () => {
  it('starts from the defaults at the chosen screen, stores nothing, and puts the stored record back', async () => {
    localStorage.setItem(KEY, JSON.stringify(stored));
    useOnboardingStore.getState().reset(false);
    openPreview('try');
    const s = useOnboardingStore.getState();
    expect(s).toMatchObject({ preview: true, step: 'try', modelId: null, lessons: { hold: false, tap: false }, atLogin: true });
    s.set({ languages: ['ja'], atLogin: false });
    s.setLessons({ tap: true });
    expect(JSON.parse(localStorage.getItem(KEY)!)).toEqual(stored);

    await i18n.changeLanguage('de');
    closePreview();
    await vi.waitFor(() => expect(i18n.language).toBe('nb'));
    expect(useOnboardingStore.getState()).toMatchObject({ ...stored, preview: false });
    expect(JSON.parse(localStorage.getItem(KEY)!)).toEqual(stored);
  });

  it('keeps the language of the page from before the first opening', async () => {
    await i18n.changeLanguage('en');
    openPreview('welcome');
    await i18n.changeLanguage('fr');
    openPreview('demo');
    closePreview();
    await vi.waitFor(() => expect(i18n.language).toBe('en'));
  });

  it('knows the six screens', () => {
    expect(['welcome', 'permissions', 'model', 'demo', 'try', 'done'].every(isPreviewStep)).toBe(true);
    expect(isPreviewStep('velkommen')).toBe(false);
  });
});
