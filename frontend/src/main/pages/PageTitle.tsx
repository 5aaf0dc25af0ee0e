import { useTranslation } from 'react-i18next';
import type { RouteId } from '../routes';

// A page that later work fills: for now its title only.
export function PageTitle({ route }: { route: RouteId }) {
  const { t } = useTranslation();
  return (
    <section className="m-page" data-page={route}>
      <h1 className="m-page-title">{t('kvisl_common.nav.' + route)}</h1>
    </section>
  );
}
