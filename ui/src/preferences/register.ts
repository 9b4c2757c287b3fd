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
registerSettingsSection({ key: 'blockRecall', title: '🔮 Block Recall', column: 'left', order: 40, Provider: RecallState, Body: RecallSection });
registerSettingsSection({ key: 'voiceSettings', title: '🎤 Voices', column: 'left', order: 50, Body: VoicesSection });
registerSettingsSection({
  key: 'decisionIntelligence',
  title: '🧠 Decision Intelligence',
  column: 'right',
  order: 30,
  Provider: DecisionState,
  Body: DecisionSection,
});
registerSettingsSection({ key: 'security', title: '🔐 Security', column: 'right', order: 40, Body: SecuritySection });
registerSettingsSection({ key: 'celebrationSettings', title: '🎉 Celebrations', column: 'right', order: 50, Body: CelebrationsSection });
