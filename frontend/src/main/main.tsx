// The main window's page start.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '@fontsource-variable/geist';
import '../theme/i18n';
import { applyTheme, isTheme, storedTheme } from '../lib/theme';
import { pagePlatform } from '../lib/platform';
import type { AppSettings } from '../theme/bindings/types.gen';
import { useModelStore } from '../stores/modelStore';
import { useTranscriptionJobStore } from '../stores/transcriptionJobStore';
import { Root } from './Root';
import { startSettings } from '../theme/startSettings';
import './main.css';

// Older run times lack Object.hasOwn, which the stores use.
if (typeof (Object as { hasOwn?: unknown }).hasOwn !== 'function') {
  Object.defineProperty(Object, 'hasOwn', {
    value: (o: object, key: PropertyKey) => Object.prototype.hasOwnProperty.call(o, key),
    writable: true,
    configurable: true,
  });
}

document.documentElement.dataset.platform = pagePlatform();

applyTheme(storedTheme());
startSettings().then(
  (settings) => {
    if (isTheme(settings?.theme)) applyTheme(settings.theme);
  },
  (error) => console.error('Failed to read the theme:', error),
);

void useModelStore.getState().initialize();
useTranscriptionJobStore.getState().initialize();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);
