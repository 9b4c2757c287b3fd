// The relationship screens' place in the frame.
import { registerTab } from '../shell/tabRegistry';

registerTab({ id: 'relationships', label: 'Relationships', order: 40, load: () => import('./RelationshipsPane') });
