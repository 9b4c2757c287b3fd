// Which screen the main window shows; the first rule that applies wins.

export type Screen =
  | 'starting'
  | 'backend-missing'
  | 'migration'
  | 'wizard'
  | 'sign-in'
  | 'locked'
  | 'loading'
  | 'load-error'
  | 'frame';

export interface ScreenInputs {
  checking: boolean;
  backendMissing: boolean;
  hasLegacyData: boolean;
  firstRun: boolean | null;
  wizardOpen: boolean;
  /** Signed in with the master password in memory. */
  signedIn: boolean;
  /** Signed in, but restored after a reload: the master password is not known yet. */
  restoredSession: boolean;
  loading: boolean;
  loadError: string | null;
}

export function chooseScreen(s: ScreenInputs): Screen {
  if (s.checking) return 'starting';
  if (s.backendMissing) return 'backend-missing';
  if (s.hasLegacyData && s.firstRun === true) return 'migration';
  if (s.wizardOpen) return 'wizard';
  if (s.restoredSession) return 'locked';
  if (!s.signedIn) return 'sign-in';
  if (s.loading) return 'loading';
  if (s.loadError !== null) return 'load-error';
  return 'frame';
}
