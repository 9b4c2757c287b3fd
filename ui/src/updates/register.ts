// The update screen's place in the frame: the settings tab's Software Updates section, whose state
// (and automatic check) lives as long as the tab.
import { registerSettingsSection } from '../shell/settingsSections';
import { SoftwareUpdateState, SoftwareUpdatesSection } from './SoftwareUpdates';

registerSettingsSection({
  key: 'softwareUpdates',
  title: '🔄 Software Updates',
  column: 'right',
  order: 60,
  Provider: SoftwareUpdateState,
  Body: SoftwareUpdatesSection,
});
