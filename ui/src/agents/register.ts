// The agents screens' place in the frame.
import { registerFrameProvider, registerSlot } from '../shell/slots';
import { registerTab } from '../shell/tabRegistry';
import { CelebrationOverlay } from './celebrations/CelebrationOverlay';
import { CelebrationProvider } from './celebrations/CelebrationProvider';
import { DashboardPane } from './DashboardPane';
import { registerSkillNames } from './skills/skillNames';

registerTab({ id: 'velms', label: 'Dashboard', order: 10, scrolls: true, pane: DashboardPane });
registerTab({ id: 'skills', label: 'Skills', order: 50, load: () => import('./SkillsPane') });
registerFrameProvider({ order: 50, component: CelebrationProvider });
registerSlot('frame-overlay', CelebrationOverlay, 20);
registerSkillNames();
