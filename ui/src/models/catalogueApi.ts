// The model catalogue as screens of other features read it (useFeatureApi('model-catalogue')).
// The catalogue store wraps the signed-in frame; outside it the catalogue is empty and never loads,
// so the screens use their own fallback lists.
import type { ModelInfo, ProviderInfo } from '../shell/generated/commands';
import { registerFeatureApi } from '../shell/featureApis';

export interface ModelCatalogueApi {
  providers: ProviderInfo[];
  models: Record<string, ModelInfo[]>;
  defaults: Record<string, string>;
  isLoading: boolean;
  error: string | null;
  isLoaded: boolean;
  fetchModels(): Promise<void>;
  getModelsForProvider(provider: string): ModelInfo[];
  getDefaultModel(provider: string): string;
  formatModelName(value: string): string;
}

declare module '../shell/featureApis' {
  interface FeatureApis {
    'model-catalogue': ModelCatalogueApi;
  }
}

/** The catalogue's data before its first load (the store's start and the value outside it). */
export const emptyCatalogueData = (): Pick<ModelCatalogueApi, 'providers' | 'models' | 'defaults' | 'isLoading' | 'error' | 'isLoaded'> => ({
  providers: [],
  models: {},
  defaults: {},
  isLoading: false,
  error: null,
  isLoaded: false,
});

export const emptyModelCatalogue: ModelCatalogueApi = {
  ...emptyCatalogueData(),
  fetchModels: async () => undefined,
  getModelsForProvider: () => [],
  getDefaultModel: () => '',
  formatModelName: (value) => value,
};

registerFeatureApi('model-catalogue', emptyModelCatalogue);
