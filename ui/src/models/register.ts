// The model screens' place in the frame: the catalogue, the mode badge and the settings tab's model
// sections.
import { registerSettingsSection } from '../shell/settingsSections';
import { registerFrameProvider, registerSlot } from '../shell/slots';
import { ApiKeysSection, ApiKeysState } from './ApiKeysSection';
import { GpuSection, GpuState, GpuTitle } from './GpuSection';
import { LocalModelsSection, LocalModelsState } from './LocalModelsSection';
import './catalogueApi';
import { ModelCatalogueProvider } from './ModelCatalogueProvider';
import { ModelModeBadge } from './ModelModeBadge';
import { ModelSettingsModal } from './ModelSettingsModal';

registerSlot('model-mode-badge', ModelModeBadge);
registerFrameProvider({ order: 25, component: ModelCatalogueProvider });
registerSlot('model-settings-dialog', ModelSettingsModal);
registerSettingsSection({ key: 'apiKeys', title: '🔑 API Keys', column: 'left', order: 10, Provider: ApiKeysState, Body: ApiKeysSection });
registerSettingsSection({
  key: 'gpuAcceleration',
  title: '🖥️ GPU Acceleration',
  column: 'left',
  order: 60,
  Provider: GpuState,
  Title: GpuTitle,
  Body: GpuSection,
});
registerSettingsSection({
  key: 'localModels',
  title: '📦 Local Models',
  column: 'left',
  order: 70,
  Provider: LocalModelsState,
  Body: LocalModelsSection,
});
