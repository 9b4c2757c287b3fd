import type { ReactNode } from 'react';
import { ProvideFeatureApi } from '../shell/featureApis';
import './catalogueApi';
import { useModelsStore } from './ModelsStore';

/** Hands the model catalogue store to every screen of the signed-in frame. */
export function ModelCatalogueProvider({ children }: { children?: ReactNode }) {
  const catalogue = useModelsStore();
  return (
    <ProvideFeatureApi name="model-catalogue" value={catalogue}>
      {children}
    </ProvideFeatureApi>
  );
}
