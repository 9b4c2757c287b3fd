// The relationship screens' place in the frame.
import { registerSettingsSection } from '../shell/settingsSections';
import { registerTab } from '../shell/tabRegistry';

registerTab({ id: 'relationships', label: 'Relationships', order: 40, load: () => import('./RelationshipsPane') });
// Not built yet: titled cards.
registerSettingsSection({ key: 'relationshipDifficulty', title: '💞 Relationship Difficulty', column: 'right', order: 10 });
registerSettingsSection({ key: 'trustPersonality', title: '🎭 Trust Personality', column: 'right', order: 20 });
