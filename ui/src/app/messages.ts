// The texts the start flow shows for failures.

export const AUTH_FAILED = 'Authentication failed. Please try again.';
export const INVALID_CREDENTIALS = 'Invalid username or password. Please try again.';
export const BACKEND_CONNECTION_ERROR =
  'Backend connection error. Please ensure the Python backend is configured correctly.';
export const LOGIN_FAILED = 'Login failed. Please try again.';
export const RESET_FAILED = 'Failed to reset account. Please try again.';
export const MIGRATION_FAILED_PREFIX = 'Data migration failed: ';
export const NO_BACKEND_MARKER = 'APPIMAGE_NO_BACKEND';
/** In the first-run check's failure: neither form of the backend is there; one place looked at per line after the first. */
export const BACKEND_NOT_FOUND_MARKER = 'NO_BACKEND_FOUND';

/** The places the first-run check looked at for a backend, when it found none of either form; else null. */
export function placesLookedAt(failure: string): string[] | null {
  if (!failure.includes(BACKEND_NOT_FOUND_MARKER)) return null;
  return failure.split('\n').slice(1).map((line) => line.trim()).filter(Boolean);
}

/** The sign-in screen's text for an `authenticate` call that failed. */
export function loginFailureText(failure: string): string {
  if (failure.includes('Invalid password') || failure.includes('User not found')) return INVALID_CREDENTIALS;
  if (failure.includes('Python bridge')) return BACKEND_CONNECTION_ERROR;
  return LOGIN_FAILED;
}

/** In a sign-in error: the account's data is damaged; the sign-in screen offers its reset. */
export const CORRUPTED_MARKER = 'ACCOUNT_CORRUPTED';
