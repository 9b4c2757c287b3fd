// The card's pickers for a model: a provider, then one of its models. The catalogue store's
// lists are used once it is loaded; before that, and when it offers nothing, the built-in ones.
import { SelectList, type SelectOption } from '../../common/SelectList';
import { fallbackDefaultModels, fallbackModels, fallbackProviders } from '../../common/velmLabels';
import type { ModelCatalogueApi } from '../../shell/modelCatalogue';

export function providerOptions(catalogue: ModelCatalogueApi): SelectOption[] {
  return catalogue.isLoaded && catalogue.providers.length > 0 ? catalogue.providers : [...fallbackProviders];
}

export function modelOptions(catalogue: ModelCatalogueApi, provider: string): SelectOption[] {
  if (catalogue.isLoaded) return catalogue.getModelsForProvider(provider);
  return Object.hasOwn(fallbackModels, provider) ? [...fallbackModels[provider]] : [];
}

export function defaultModel(catalogue: ModelCatalogueApi, provider: string): string {
  if (catalogue.isLoaded) return catalogue.getDefaultModel(provider);
  return Object.hasOwn(fallbackDefaultModels, provider) ? fallbackDefaultModels[provider] : '';
}

export function EditActions({ onSave, onCancel, saving = false }: { onSave: () => void; onCancel: () => void; saving?: boolean }) {
  return (
    <span className="velm-card-edit-actions">
      <button type="button" className="velm-card-icon-button" title="Save" disabled={saving} onClick={onSave}>
        ✓
      </button>
      <button type="button" className="velm-card-icon-button" title="Cancel" disabled={saving} onClick={onCancel}>
        ✕
      </button>
    </span>
  );
}

export interface PickerPairProps {
  providers: SelectOption[];
  provider: string;
  onProvider: (provider: string) => void;
  models: SelectOption[];
  model: string;
  onModel: (model: string) => void;
  providerExpanded: boolean;
  modelExpanded: boolean;
  providerRows: number;
  modelRows: number;
}

export function PickerPair(p: PickerPairProps) {
  return (
    <div className="velm-card-pickers">
      <SelectList value={p.provider} onChange={p.onProvider} options={p.providers} expanded={p.providerExpanded} visibleRows={p.providerRows} />
      <SelectList value={p.model} onChange={p.onModel} options={p.models} expanded={p.modelExpanded} visibleRows={p.modelRows} />
    </div>
  );
}
