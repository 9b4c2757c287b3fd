// The accounts screens' place in the start flow and the frame.
import { registerSlot } from '../shell/slots';
import { AutoLockTracker, LockScreen } from './LockScreen';
import { LoginScreen } from './LoginScreen';
import { SetupWizard } from './SetupWizard';

registerSlot('app-effects', AutoLockTracker);
registerSlot('login-screen', LoginScreen);
registerSlot('setup-wizard', SetupWizard);
registerSlot('frame-overlay', LockScreen, 10);
