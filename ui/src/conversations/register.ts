// The conversation screens' place in the frame.
import { registerTab } from '../shell/tabRegistry';

registerTab({ id: 'dashboard', label: 'Chat', order: 20, load: () => import('./ChatPane') });
