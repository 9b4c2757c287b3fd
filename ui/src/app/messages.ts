// The texts the start flow shows for failures.

export const AUTH_FAILED = 'Authentication failed. Please try again.';
export const INVALID_CREDENTIALS = 'Invalid username or password. Please try again.';
export const BACKEND_CONNECTION_ERROR =
  'Backend connection error. Please ensure the Python backend is configured correctly.';
export const LOGIN_FAILED = 'Login failed. Please try again.';
export const RESET_FAILED = 'Failed to reset account. Please try again.';
export const MIGRATION_FAILED_PREFIX = 'Data migration failed: ';
export const NO_BACKEND_MARKER = 'APPIMAGE_NO_BACKEND';

/** The sign-in screen's text for an `authenticate` call that failed. */
export function loginFailureText(failure: string): string {
  if (failure.includes('Invalid password') || failure.includes('User not found')) return INVALID_CREDENTIALS;
  if (failure.includes('Python bridge')) return BACKEND_CONNECTION_ERROR;
  return LOGIN_FAILED;
}

/** In a sign-in error: the account's data is damaged; the sign-in screen offers its reset. */
export const CORRUPTED_MARKER = 'ACCOUNT_CORRUPTED';
