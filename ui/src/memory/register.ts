// The memory screens' place in the frame.
import { registerSettingsSection } from '../shell/settingsSections';
import { registerFrameProvider, registerSlot } from '../shell/slots';
import { registerTab } from '../shell/tabRegistry';
import { AnchorBackupSection, AnchorBackupState } from './AnchorBackupSection';
import { ChainStateProvider } from './ChainStateProvider';
import { SaveConversationDialog } from './SaveConversationDialog';

registerTab({ id: 'blocks', label: 'Blocks', order: 30, load: () => import('./BlocksPane') });
registerFrameProvider({ order: 30, component: ChainStateProvider });
registerSlot('exit-dialog', SaveConversationDialog);
registerSettingsSection({
  key: 'blockSettings',
  title: '⚓ Anchor & Backup',
  column: 'left',
  order: 30,
  Provider: AnchorBackupState,
  Body: AnchorBackupSection,
});
