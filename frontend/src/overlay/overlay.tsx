import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../theme/i18n';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <div />
  </StrictMode>,
);
