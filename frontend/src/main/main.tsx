import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../theme/i18n';
import { i18n } from '../theme/i18n';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <div className="kvisla">{i18n.t('app')}</div>
  </StrictMode>,
);
