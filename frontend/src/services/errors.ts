// Feature services turn a failed command into a short code that the pages have texts for.
import { failureText, isMissingCommand } from '../theme/tolerant';

export function normaliseFailure(failure: unknown, known: readonly string[]): string {
  const text = failureText(failure);
  if (known.includes(text)) return text;
  if (isMissingCommand(failure)) return 'not_in_this_build';
  return 'internal';
}

export const ACCOUNT_CODES = [
  'cancelled', 'timed_out', 'ports_busy', 'browser', 'denied', 'network', 'server', 'keychain',
  'unsupported', 'internal', 'invalid_email', 'wrong_code', 'rate_limited', 'email_not_set_up',
  'wrong_password', 'email_not_confirmed', 'weak_password', 'same_password', 'already_registered',
] as const;

export const CALENDAR_CODES = [
  'cancelled', 'timed_out', 'ports_busy', 'browser', 'denied', 'network', 'server', 'keychain',
  'unsupported', 'internal', 'not_configured', 'missing_scope',
] as const;
