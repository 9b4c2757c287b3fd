// The relationship screens' place in the frame.
import { registerSettingsSection } from '../shell/settingsSections';
import { registerTab } from '../shell/tabRegistry';
import { DifficultySection, DifficultyState } from './settings/DifficultySection';
import { TrustSection, TrustState } from './settings/TrustSection';
import './settings/settings.css';

registerTab({ id: 'relationships', label: 'Relationships', order: 40, load: () => import('./RelationshipsPane') });
registerSettingsSection({ key: 'relationshipDifficulty', title: '💞 Relationship Difficulty', column: 'right', order: 10, Provider: DifficultyState, Body: DifficultySection });
registerSettingsSection({ key: 'trustPersonality', title: '🎭 Trust Personality', column: 'right', order: 20, Provider: TrustState, Body: TrustSection });
