// The accounts screens' place in the start flow and the frame.
import { registerSlot } from '../shell/slots';
import { AutoLockTracker } from './AutoLockTracker';
import { LockScreen } from './LockScreen';
import { LoginScreen } from './LoginScreen';
import { SetupWizard } from './SetupWizard';
import { BackendMissingScreen, DataMigrationScreen } from './StartScreens';

registerSlot('app-effects', AutoLockTracker);
registerSlot('login-screen', LoginScreen);
registerSlot('setup-wizard', SetupWizard);
registerSlot('frame-overlay', LockScreen, 10);
registerSlot('lock-screen', LockScreen);
registerSlot('backend-missing-screen', BackendMissingScreen);
registerSlot('migration-screen', DataMigrationScreen);
import './backup/register';
