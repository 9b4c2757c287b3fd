// The games screens' place in the frame.
import { registerTab } from '../shell/tabRegistry';

registerTab({ id: 'games', label: 'Games', order: 60, load: () => import('./GamesPane') });
