// The screen that asks again for a permission the user has since taken away.
import { useTranslation } from 'react-i18next';
import { Tilgang } from './Tilgang';
import { usePermissions, type PermissionOptions } from './usePermissions';

export interface KvislaPermissionsProps {
  missing: number;
  onDone: () => void;
  permissionOptions?: PermissionOptions;
}

export function KvislaPermissions({ missing, onDone, permissionOptions }: KvislaPermissionsProps) {
  const { t } = useTranslation();
  const perms = usePermissions(permissionOptions);
  return (
    <main className="kv-screen kv-permissions">
      <div className="kv-screen-card">
        <Tilgang
          perms={perms}
          onNext={onDone}
          onSkip={onDone}
          lead={t('kvisl_onboarding.access.leadAgain', { count: Math.max(1, missing) })}
          nextLabel={t('kvisl_onboarding.continue')}
          autoNext
          hoppStraks
        />
      </div>
    </main>
  );
}
