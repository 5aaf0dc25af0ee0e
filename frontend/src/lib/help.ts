// Help and status links of the product's web site, and the help anchor that goes with an error.
import { services } from '../theme/framework';
import { pagePlatform } from './platform';
import { website } from './site';

export type HelpAnchor =
  | 'tilgang'
  | 'horte-ingenting'
  | 'feil-sted'
  | 'ingen-kontakt'
  | 'ingen-kode'
  | 'kalender-tom'
  | 'referat'
  | 'feil'
  | 'for-langt';

export function helpPage(): string {
  return website + (pagePlatform() === 'windows' ? '/windows-test' : '/hjelp');
}

export function helpLink(anchor: HelpAnchor): string {
  return helpPage() + '#' + anchor;
}

export function statusPage(): string {
  return website + '/status';
}

const accountAnchors: Record<string, HelpAnchor> = {
  network: 'ingen-kontakt',
  server: 'ingen-kontakt',
  wrong_code: 'ingen-kode',
  rate_limited: 'ingen-kode',
  internal: 'feil',
};
const calendarAnchors: Record<string, HelpAnchor> = {
  network: 'ingen-kontakt',
  server: 'ingen-kontakt',
  missing_scope: 'kalender-tom',
  internal: 'feil',
};
const meetingAnchors: Record<string, HelpAnchor> = {
  tale_feil: 'referat',
  referat_feil: 'referat',
  avbrutt: 'referat',
  mikrofon: 'horte-ingenting',
  ingen_lyd: 'horte-ingenting',
  ingen_tale: 'horte-ingenting',
  start: 'feil',
};
const anchorsBy = { account: accountAnchors, calendar: calendarAnchors, meeting: meetingAnchors };

// The anchor for an error code of the account, calendar or meetings; null when there is no help.
export function helpAnchorFor(kind: keyof typeof anchorsBy, code: string | null | undefined): HelpAnchor | null {
  if (!code) return null;
  return Object.hasOwn(anchorsBy[kind], code) ? anchorsBy[kind][code] : null;
}

// "ingen-kontakt" also offers the status page beside the help page.
export function offersStatusPage(anchor: HelpAnchor): boolean {
  return anchor === 'ingen-kontakt';
}

// The framework's opener: the system's handler opens the address (web and mail addresses only).
export async function openUrl(url: string): Promise<boolean> {
  try {
    await services.openUrl(url);
    return true;
  } catch (error) {
    console.error('Failed to open link:', error);
    return false;
  }
}

export function openHelp(anchor: HelpAnchor): Promise<boolean> {
  return openUrl(helpLink(anchor));
}
