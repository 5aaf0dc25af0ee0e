// The sign-in panel's rules: the password checks, the strength meter and which form an error
// moves to.
import type { AuthProvider } from '../theme/bindings/types.gen';

export const MIN_CHARS = 10;
export const MAX_BYTES = 72;
export const CODE_MAX_CHARS = 14;
// The account service refuses longer addresses, so the field takes no more.
export const EMAIL_MAX_CHARS = 254;

export type Mode = 'inn' | 'ny' | 'bekreft' | 'glemt' | 'glemt-kode' | 'nytt';

const COMMON = ['passord', 'password', 'qwerty', 'asdf', '123456', '654321', 'abcdef', 'kvisla', 'sommer', 'vinter'];

const codePoints = (text: string) => Array.from(text).length;
export const utf8Bytes = (text: string) => new TextEncoder().encode(text).length;

// A control character as the back end refuses one: Unicode's category Cc, that is C0 (U+0000 to
// U+001F), DEL and C1 (U+0080 to U+009F). Format characters (U+2028, U+202E) are not.
const CONTROL = /\p{Cc}/u;

// What keeps a password from being accepted, or null.
export function passwordProblem(password: string): 'short' | 'forLangt' | 'control' | null {
  if (CONTROL.test(password)) return 'control';
  if (utf8Bytes(password) > MAX_BYTES) return 'forLangt';
  if (codePoints(password) < MIN_CHARS) return 'short';
  return null;
}

function classes(password: string): number {
  let n = 0;
  if (/\p{Ll}/u.test(password)) n++;
  if (/\p{Lu}/u.test(password)) n++;
  if (/\p{Nd}/u.test(password)) n++;
  if (/[^\p{Ll}\p{Lu}\p{Nd}]/u.test(password)) n++;
  return n;
}

// 0 to 3 bars.
export function passwordStrength(password: string): 0 | 1 | 2 | 3 {
  const length = codePoints(password);
  if (length < MIN_CHARS || CONTROL.test(password)) return 0;
  const lower = password.toLowerCase();
  if (new Set(Array.from(lower)).size <= 3 || COMMON.some((w) => lower.includes(w))) return 1;
  const kinds = classes(password);
  let score = 1;
  if (length >= 14) score++;
  if (kinds >= 3 || length >= 20) score++;
  if (kinds <= 1 && length < 16) score = Math.min(score, 1);
  return Math.min(score, 3) as 0 | 1 | 2 | 3;
}

// The strength line's text key: a password that cannot be sent (a control character, over the
// byte limit) says why instead of being rated, since its submit stays blocked.
export function strengthKey(password: string): string {
  if (CONTROL.test(password)) return 'kvisl_konto.password.kontrolltegn';
  if (utf8Bytes(password) > MAX_BYTES) return 'kvisl_konto.password.forLangt';
  return `kvisl_konto.password.strength.${passwordStrength(password)}`;
}

// An error that means the user is in the wrong form moves to the right one.
export function modeAfterError(mode: Mode, code: string | null): Mode {
  if (mode === 'inn' && code === 'email_not_confirmed') return 'bekreft';
  if (mode === 'ny' && code === 'already_registered') return 'inn';
  return mode;
}

// The title key the onboarding's account step shows for a form.
export function modeTitleKey(mode: Mode): string {
  switch (mode) {
    case 'ny':
      return 'kvisl_konto.onboarding.title';
    case 'inn':
      return 'kvisl_konto.password.signIn';
    case 'bekreft':
      return 'kvisl_konto.password.confirmTitle';
    default:
      return 'kvisl_konto.password.forgotTitle';
  }
}

export function providers(appleReady: boolean): AuthProvider[] {
  return appleReady ? ['apple', 'google', 'microsoft'] : ['google', 'microsoft'];
}
