// The preference screens' place in the frame.
import { registerTab } from '../shell/tabRegistry';

registerTab({ id: 'settings', label: 'Settings', order: 80, scrolls: true, load: () => import('./SettingsPane') });
