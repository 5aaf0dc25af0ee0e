import { lazy, StrictMode, Suspense } from 'react';
import { createRoot } from 'react-dom/client';
import '@fontsource-variable/geist/wght.css';
import '../theme/i18n';

// The pill itself comes in a chunk of its own; until it arrives the window stays transparent.
const KvislPill = lazy(() => import('../pill/KvislPill'));

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Suspense fallback={null}>
      <KvislPill />
    </Suspense>
  </StrictMode>,
);
