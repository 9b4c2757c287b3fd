// The wizard's steps and the rules its forms check: the user name, the password's strength and the
// pinning service's token.
export const WIZARD_STEPS = ['welcome', 'create-account', 'api-keys', 'pinata', 'completion'] as const;
export type Step = (typeof WIZARD_STEPS)[number];

export const USERNAME = /^[A-Za-z0-9_-]{3,30}$/;

/** The password's strength, 0 to 4. */
export function passwordStrength(password: string): number {
  let s = 0;
  if (password.length >= 8) s++;
  if (password.length >= 12) s++;
  if (/[A-Z]/.test(password)) s++;
  if (/[0-9]/.test(password)) s++;
  if (/[^A-Za-z0-9]/.test(password)) s++;
  return Math.min(s, 4);
}
export const STRENGTH_LABELS = ['Weak', 'Weak', 'Fair', 'Good', 'Strong'];
export const STRENGTH_CLASSES = ['', 'weak', 'fair', 'good', 'strong'];

/** A pinning-service token: longer than 50 characters and beginning with "eyJ". */
export function validPinataJwt(token: string): boolean {
  return token.length > 50 && token.startsWith('eyJ');
}

export const stepLabel = (step: string) =>
  step
    .split('-')
    .map((w) => w.charAt(0).toUpperCase() + w.slice(1))
    .join(' ');
