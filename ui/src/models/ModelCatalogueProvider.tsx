import type { ReactNode } from 'react';
import { ModelCatalogueContext } from '../shell/modelCatalogue';
import { useModelsStore } from './ModelsStore';

/** Hands the model catalogue store to every screen of the signed-in frame. */
export function ModelCatalogueProvider({ children }: { children?: ReactNode }) {
  const catalogue = useModelsStore();
  return <ModelCatalogueContext.Provider value={catalogue}>{children}</ModelCatalogueContext.Provider>;
}
