// What screens may ask of the model catalogue. The models feature provides it (its store wraps the
// signed-in frame); other screens reach it only through this. Without a provider the catalogue is
// empty and never loads, so the screens use their own fallback lists.
import { createContext, useContext } from 'react';

export interface CatalogueProvider {
  value: string;
  label: string;
}

export interface CatalogueModel {
  value: string;
  label: string;
  description: string | null;
}

export interface ModelCatalogueApi {
  providers: CatalogueProvider[];
  models: Record<string, CatalogueModel[]>;
  defaults: Record<string, string>;
  isLoading: boolean;
  error: string | null;
  isLoaded: boolean;
  fetchModels(): Promise<void>;
  getModelsForProvider(provider: string): CatalogueModel[];
  getDefaultModel(provider: string): string;
  formatModelName(value: string): string;
}

export const emptyModelCatalogue: ModelCatalogueApi = {
  providers: [],
  models: {},
  defaults: {},
  isLoading: false,
  error: null,
  isLoaded: false,
  fetchModels: async () => undefined,
  getModelsForProvider: () => [],
  getDefaultModel: () => '',
  formatModelName: (value) => value,
};

export const ModelCatalogueContext = createContext<ModelCatalogueApi>(emptyModelCatalogue);

export function useModelCatalogue(): ModelCatalogueApi {
  return useContext(ModelCatalogueContext);
}
