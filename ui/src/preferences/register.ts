// The preference screens' place in the frame: the settings tab (built with the frame, so that its
// loads start at sign-in) and the sections this feature owns.
import { registerTab } from '../shell/tabRegistry';
import { DecisionSection, DecisionState } from './DecisionSection';
import { CelebrationsSection, VoicesSection } from './FrameSections';
import { RecallSection, RecallState } from './RecallSection';
import { registerSettingsSection } from '../shell/settingsSections';
import { SecuritySection } from './SecuritySection';
import SettingsPane from './SettingsPane';

registerTab({ id: 'settings', label: 'Settings', order: 80, scrolls: true, pane: SettingsPane });
registerSettingsSection({ key: 'blockRecall', Provider: RecallState, Body: RecallSection });
registerSettingsSection({ key: 'voiceSettings', Body: VoicesSection });
registerSettingsSection({ key: 'decisionIntelligence', Provider: DecisionState, Body: DecisionSection });
registerSettingsSection({ key: 'security', Body: SecuritySection });
registerSettingsSection({ key: 'celebrationSettings', Body: CelebrationsSection });
