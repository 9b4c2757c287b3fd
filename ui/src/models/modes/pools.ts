// The pools of a velm's revolver and autonomous modes as the settings dialog shows them: which
// providers are offered, and the selection of "provider:model" entries built from a stored pool.
import type { ModelInfo } from '../../shell/generated/commands';

/** Stored key names that belong to services, not to model providers: never offered. */
export const HIDDEN_KEY_NAMES: readonly string[] = ['pinata_jwt', 'pinata', 'huggingface_token'];

export const withoutHiddenKeys = (names: readonly string[]): string[] =>
  names.filter((name) => !HIDDEN_KEY_NAMES.includes(name.toLowerCase()));

export type Catalogue = Readonly<Record<string, readonly ModelInfo[]>>;

const modelsOf = (catalogue: Catalogue, provider: string): readonly ModelInfo[] =>
  Object.hasOwn(catalogue, provider) ? catalogue[provider] : [];

/** The configured providers that have models, in their order; then "ollama" when it has models. */
export function offeredProviders(configured: readonly string[], catalogue: Catalogue): string[] {
  const offered = configured.filter((p, i) => configured.indexOf(p) === i && modelsOf(catalogue, p).length > 0);
  if (modelsOf(catalogue, 'ollama').length > 0 && !offered.includes('ollama')) offered.push('ollama');
  return offered;
}

export const entryOf = (provider: string, model: string): string => `${provider}:${model}`;

/**
 * The selection a stored pool stands for: an empty pool is no restriction, so every model of every
 * offered provider; otherwise the offered models whose entry or bare value the pool holds. Entries
 * of providers not offered and values the catalogue lacks drop out.
 */
export function buildSelection(pool: readonly string[], offered: readonly string[], catalogue: Catalogue): string[] {
  const stored = new Set(pool);
  const out: string[] = [];
  for (const provider of offered) {
    for (const model of modelsOf(catalogue, provider)) {
      const entry = entryOf(provider, model.value);
      if (pool.length === 0 || stored.has(entry) || stored.has(model.value)) out.push(entry);
    }
  }
  return out;
}

/** One entry in or out; an added entry goes to the end. */
export function toggleEntry(selection: readonly string[], entry: string): string[] {
  return selection.includes(entry) ? selection.filter((e) => e !== entry) : [...selection, entry];
}

export type ProviderTick = 'all' | 'some' | 'none';

export function providerTick(selection: readonly string[], provider: string, catalogue: Catalogue): ProviderTick {
  const models = modelsOf(catalogue, provider);
  const chosen = models.filter((m) => selection.includes(entryOf(provider, m.value))).length;
  if (models.length > 0 && chosen === models.length) return 'all';
  return chosen > 0 ? 'some' : 'none';
}

export function selectedCount(selection: readonly string[], provider: string, catalogue: Catalogue): number {
  return modelsOf(catalogue, provider).filter((m) => selection.includes(entryOf(provider, m.value))).length;
}

/** The provider's checkbox: selects all its models unless all are chosen, then removes them all. */
export function toggleProvider(selection: readonly string[], provider: string, catalogue: Catalogue): string[] {
  const entries = modelsOf(catalogue, provider).map((m) => entryOf(provider, m.value));
  if (providerTick(selection, provider, catalogue) === 'all') return selection.filter((e) => !entries.includes(e));
  return [...selection, ...entries.filter((e) => !selection.includes(e))];
}

export { modelsOf };
