import { create } from 'zustand';
import { builtinModelName } from '../common/modelNames';
import { errorText } from '../shell/bridge';
import { command } from '../shell/commands';
import { emptyCatalogueData, type ModelCatalogueApi } from './catalogueApi';
import { registerStore } from '../shell/storeRegistry';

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
        models: reply.models,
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
  formatModelName: (value) => {
    const { isLoaded, models } = get();
    if (isLoaded) {
      for (const list of Object.values(models)) {
        const found = list.find((m) => m.value === value);
        if (found) return found.label;
      }
    }
    return builtinModelName(value);
  },
}));
registerStore(useModelsStore, emptyCatalogueData);
