import { create } from 'zustand';
import { getModelLabel } from '../common/velmLabels';
import { errorText } from '../shell/bridge';
import { command } from '../shell/commands';
import { emptyCatalogueData, type ModelCatalogueApi } from './catalogueApi';
import { registerStore } from '../shell/storeRegistry';

/** The catalogue's lists with each model under its one label (./velmLabels): a picker names a model as every screen does. */
function labelled(models: ModelCatalogueApi['models']): ModelCatalogueApi['models'] {
  return Object.fromEntries(Object.entries(models).map(([provider, list]) => [provider, list.map((m) => ({ ...m, label: getModelLabel(m.value, m.label) }))]));
}

/**
 * The model catalogue, loaded once for the life of the page: a call while a load runs or after
 * one succeeded does nothing; after a failure the next call tries again.
 */
export const useModelsStore = create<ModelCatalogueApi>()((set, get) => ({
  ...emptyCatalogueData(),
  fetchModels: async () => {
    if (get().isLoaded || get().isLoading) return;
    set({ isLoading: true, error: null });
    try {
      const reply = await command('get_available_models');
      set({
        providers: reply.providers,
        models: labelled(reply.models),
        defaults: reply.defaults,
        isLoading: false,
        isLoaded: true,
      });
    } catch (error) {
      console.error('Failed to fetch models:', error);
      set({ isLoading: false, error: errorText(error) });
    }
  },
  getModelsForProvider: (provider) => (Object.hasOwn(get().models, provider) ? get().models[provider] : []),
  getDefaultModel: (provider) => (Object.hasOwn(get().defaults, provider) ? get().defaults[provider] || '' : ''),
  // The one label of the model, whatever the catalogue calls it (the cards name it the same way).
  formatModelName: (value) => getModelLabel(value),
}));
registerStore(useModelsStore, emptyCatalogueData);
