import { describe, expect, it } from 'vitest';
import { chooseScreen, type Screen, type ScreenInputs } from './screens';

const base: ScreenInputs = {
  checking: false,
  backendMissing: false,
  hasLegacyData: false,
  firstRun: false,
  wizardOpen: false,
  signedIn: true,
  restoredSession: false,
  loading: false,
  loadError: null,
};

describe('chooseScreen', () => {
  // Each row turns on one more condition than the rows below it could see: the first rule wins.
  it.each<[string, Partial<ScreenInputs>, Screen]>([
    ['checking beats everything', { checking: true, backendMissing: true, hasLegacyData: true, firstRun: true, wizardOpen: true, signedIn: false, loading: true, loadError: 'x' }, 'starting'],
    ['backend missing beats migration', { backendMissing: true, hasLegacyData: true, firstRun: true, wizardOpen: true }, 'backend-missing'],
    ['legacy data on a first run beats the wizard', { hasLegacyData: true, firstRun: true, wizardOpen: true, signedIn: false }, 'migration'],
    ['legacy data after a first run is not offered', { hasLegacyData: true, firstRun: false, signedIn: false }, 'sign-in'],
    ['legacy data with an unknown first-run flag is not offered', { hasLegacyData: true, firstRun: null, signedIn: false }, 'sign-in'],
    ['the wizard beats the sign-in screen and a signed-in session', { wizardOpen: true, signedIn: true, loading: true }, 'wizard'],
    ['a restored session shows the lock screen alone', { signedIn: false, restoredSession: true, loading: true, loadError: 'x' }, 'locked'],
    ['the wizard beats a restored session', { wizardOpen: true, signedIn: false, restoredSession: true }, 'wizard'],
    ['not signed in', { signedIn: false, loading: true, loadError: 'x' }, 'sign-in'],
    ['loading beats a load error', { loading: true, loadError: 'x' }, 'loading'],
    ['load error', { loadError: 'Sidecar not running' }, 'load-error'],
    ['otherwise the frame', {}, 'frame'],
  ])('%s', (_name, change, screen) => {
    expect(chooseScreen({ ...base, ...change })).toBe(screen);
  });
});
