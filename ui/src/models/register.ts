// The model screens' place in the frame: the mode badge and the settings tab's model sections.
import { registerSettingsSection } from '../shell/settingsSections';
import { registerSlot } from '../shell/slots';
import { ApiKeysSection, ApiKeysState } from './ApiKeysSection';
import { GpuSection, GpuState, GpuTitle } from './GpuSection';
import { LocalModelsSection, LocalModelsState } from './LocalModelsSection';
import { ModelModeBadge } from './ModelModeBadge';

registerSlot('model-mode-badge', ModelModeBadge);
registerSettingsSection({ key: 'apiKeys', Provider: ApiKeysState, Body: ApiKeysSection });
registerSettingsSection({ key: 'gpuAcceleration', Provider: GpuState, Title: GpuTitle, Body: GpuSection });
registerSettingsSection({ key: 'localModels', Provider: LocalModelsState, Body: LocalModelsSection });
