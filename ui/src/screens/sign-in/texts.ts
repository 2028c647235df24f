// Texts of the sign-in screens, and the text a failure shows.

export const UNREACHABLE = 'Velna could not reach the server. Check your connection and try again.';
export const DID_NOT_WORK = 'That sign-in did not work. Try again, or use another way to sign in.';
export const CHECK_ORIGIN = 'Enter a server address that starts with https://';
export const SERVER_DID_NOT_WORK = 'That server address did not work.';
export const CHECK_PHONE = 'Check the number. It does not look like a phone number for the country you picked.';

export const PROVIDERS = [
  { id: 'google', name: 'Google' },
  { id: 'apple', name: 'Apple' },
  { id: 'microsoft', name: 'Microsoft' },
] as const;

/** The text for the sign-in page's `error` parameter. */
export function signInPageError(error: string): string {
  if (error === 'login_required') return 'You were signed out. Sign in again to continue.';
  if (error === 'expired') return 'That sign-in took too long and has expired. Start again.';
  return DID_NOT_WORK;
}

/** The core rejects with the text to show; anything else means the page could not reach it. */
export function failureText(failure: unknown, otherwise = UNREACHABLE): string {
  return typeof failure === 'string' && failure.trim() !== '' ? failure : otherwise;
}
