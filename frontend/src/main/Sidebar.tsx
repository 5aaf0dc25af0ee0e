import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import {
  BookOpen,
  ChartColumn,
  House,
  MessageSquare,
  NotebookPen,
  SlidersHorizontal,
  Type,
  User,
  Users,
  Wrench,
  type LucideIcon,
} from 'lucide-react';
import { listen } from '../theme/ipc';
import { tolerantInvoke } from '../theme/tolerant';
import type { AuthStatus } from '../theme/bindings/types.gen';
import { isPc } from '../lib/platform';
import { navigate, openSettingsSection, type RouteId } from './routes';
import { windowEvents } from './storageKeys';
import { commands } from '../theme/bindings/commands.gen';

const icons: Record<RouteId, LucideIcon> = {
  hjem: House,
  moter: Users,
  notater: NotebookPen,
  vovediz: ChartColumn,
  ordliste: BookOpen,
  stil: Type,
  innstillinger: SlidersHorizontal,
  avansert: Wrench,
};


const signedOut: AuthStatus = { signed_in: false, email: null, provider: null };

// The account status for the sidebar; null while it is unknown. A failed read counts as signed out.
function useAuthStatus(): AuthStatus | null {
  const [status, setStatus] = useState<AuthStatus | null>(null);
  useEffect(() => {
    let alive = true;
    void tolerantInvoke(commands.kvislAuthStatus()).then((r) => {
      if (alive) setStatus(r.ok && r.data ? r.data : signedOut);
    });
    const stop = listen<AuthStatus>('kvisl-konto-endret', (e) => {
      if (alive && e.payload && typeof e.payload === 'object') setStatus(e.payload);
    });
    return () => {
      alive = false;
      stop();
    };
  }, []);
  return status;
}

function WordMark() {
  const { t } = useTranslation();
  return (
    <div className="m-brand">
      <svg className="m-mark" viewBox="0 0 24 24" width="26" height="26" aria-hidden="true">
        <rect x="0" y="0" width="24" height="24" rx="7" fill="#2f5d46" />
        <path d="M12 19V11M12 11 7.5 6.5M12 11l4.5-4.5M12 14.5l3-3" stroke="#eef1e8" strokeWidth="2" strokeLinecap="round" fill="none" />
      </svg>
      <span className="m-wordmark" style={{ width: 104 }}>
        {t('app')}
      </span>
    </div>
  );
}

function Navigation({ routes, current }: { routes: RouteId[]; current: RouteId }) {
  const { t } = useTranslation();
  const list = useRef<HTMLDivElement>(null);
  const [marker, setMarker] = useState<{ top: number; height: number } | null>(null);
  const tooltips = isPc();

  // The marker follows the current item, also when the items change size.
  useLayoutEffect(() => {
    const ul = list.current;
    if (!ul) return;
    const place = () => {
      const item = ul.querySelector<HTMLElement>('[aria-current="page"]');
      setMarker(item ? { top: item.offsetTop, height: item.offsetHeight } : null);
    };
    place();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(place) : null;
    observer?.observe(ul);
    return () => observer?.disconnect();
  }, [current, routes.length]);

  return (
    <nav className="m-nav" aria-label={t('kvisl_common.nav.menu')}>
      <div className="m-nav-track" ref={list}>
        {marker && <span className="m-nav-marker" style={{ transform: `translateY(${marker.top}px)`, height: marker.height }} />}
        <ul>
        {routes.map((id) => {
          const Icon = icons[id];
          const label = t('kvisl_common.nav.' + id);
          return (
            <li key={id}>
              <a
                href={'#/' + id}
                data-route={id}
                className="m-nav-item"
                aria-current={id === current ? 'page' : undefined}
                title={tooltips ? label : undefined}
                onClick={(e) => {
                  e.preventDefault();
                  navigate(id);
                }}
              >
                <Icon size={18} strokeWidth={1.8} aria-hidden="true" />
                <span>{label}</span>
              </a>
            </li>
          );
        })}
        </ul>
      </div>
    </nav>
  );
}

function AccountButton() {
  const { t } = useTranslation();
  const status = useAuthStatus();
  let body: ReactNode;
  if (!status) {
    body = (
      <>
        <span className="m-avatar m-skeleton" />
        <span className="m-skeleton m-skeleton-line" />
      </>
    );
  } else if (status.signed_in) {
    const email = status.email?.trim() || '';
    body = (
      <>
        <span className="m-avatar">{email ? email[0].toUpperCase() : <User size={14} aria-hidden="true" />}</span>
        <span className="m-account-text" title={email || undefined}>
          {email || t('kvisl_konto.noEmail')}
        </span>
      </>
    );
  } else {
    body = (
      <>
        <span className="m-avatar">
          <User size={14} aria-hidden="true" />
        </span>
        <span className="m-account-text">{t('kvisl_common.account.signIn')}</span>
      </>
    );
  }
  return (
    <button type="button" className="m-account" data-account={status ? (status.signed_in ? 'in' : 'out') : 'unknown'} onClick={() => openSettingsSection('konto')}>
      {body}
    </button>
  );
}

export interface SidebarSlots {
  // The getting-started checklist and the readiness badge come from the start screens.
  checklist?: ReactNode;
  badge?: ReactNode;
}

export function Sidebar({ routes, current, checklist, badge }: { routes: RouteId[]; current: RouteId } & SidebarSlots) {
  const { t } = useTranslation();
  return (
    <aside className="m-sidebar">
      <WordMark />
      <Navigation routes={routes} current={current} />
      <div className="m-sidebar-foot">
        {checklist}
        <button
          type="button"
          className="m-feedback"
          onClick={() => {
            openSettingsSection('generelt');
            window.dispatchEvent(new Event(windowEvents.tilbakemelding));
          }}
        >
          <MessageSquare size={16} strokeWidth={1.8} aria-hidden="true" />
          <span>{t('kvisl_common.feedback')}</span>
        </button>
        {badge}
        <AccountButton />
      </div>
    </aside>
  );
}
