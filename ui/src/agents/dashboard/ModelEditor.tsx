// The card's pickers for a model: a provider, then one of its models. The catalogue store's
// lists are used once it is loaded with providers; before that, and when it offers nothing (an
// empty catalogue, a provider without models), the built-in ones.
import { SelectList, type SelectOption } from '../../common/SelectList';
import { fallbackDefaultModels, fallbackModels, fallbackProviders } from '../../common/velmLabels';
import { type FeatureApis } from '../../shell/featureApis';

const usesStore = (catalogue: FeatureApis['model-catalogue']) => catalogue.isLoaded && catalogue.providers.length > 0;

export function providerOptions(catalogue: FeatureApis['model-catalogue']): SelectOption[] {
  return usesStore(catalogue) ? catalogue.providers : [...fallbackProviders];
}

export function modelOptions(catalogue: FeatureApis['model-catalogue'], provider: string): SelectOption[] {
  const fromStore = usesStore(catalogue) ? catalogue.getModelsForProvider(provider) : [];
  if (fromStore.length > 0) return fromStore;
  return Object.hasOwn(fallbackModels, provider) ? [...fallbackModels[provider]] : [];
}

export function defaultModel(catalogue: FeatureApis['model-catalogue'], provider: string): string {
  const fromStore = usesStore(catalogue) ? catalogue.getDefaultModel(provider) : '';
  if (fromStore) return fromStore;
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
