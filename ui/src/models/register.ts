// The model screens' place in the frame.
import { registerFrameProvider, registerSlot } from '../shell/slots';
import { ModelCatalogueProvider } from './ModelCatalogueProvider';
import { ModelModeBadge } from './ModelModeBadge';
import { ModelSettingsModal } from './ModelSettingsModal';

registerSlot('model-mode-badge', ModelModeBadge);
registerFrameProvider({ order: 25, component: ModelCatalogueProvider });
registerSlot('model-settings-dialog', ModelSettingsModal);
