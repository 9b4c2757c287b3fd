// What one feature lets the screens of other features read: the model catalogue, the owner's
// wallet connection, the voice library, the celebration settings, the skill catalogue's names.
// The feature that owns an entry declares its type beside its code by adding it to FeatureApis,
//
//   declare module '../shell/featureApis' {
//     interface FeatureApis { 'model-catalogue': ModelCatalogueApi }
//   }
//
// registers the value screens get outside its provider (registerFeatureApi, next to that
// declaration), and hands the live value down around the frame with <ProvideFeatureApi>. The other
// features read it with useFeatureApi (in a component) or featureApi (elsewhere), by name, and so
// never import the feature that owns it.
import { createContext, useContext, type Context, type ReactNode } from 'react';
import { registryChanged, useRegistryVersion } from './slots';

// eslint-disable-next-line @typescript-eslint/no-empty-object-type -- each feature adds its members by declaration merging
export interface FeatureApis {}

export type FeatureApiName = keyof FeatureApis;

const NOT_PROVIDED: unique symbol = Symbol('not provided');

let registered: Partial<FeatureApis> = {};
const contexts = new Map<FeatureApiName, Context<unknown>>();

function contextOf(name: FeatureApiName): Context<unknown> {
  let context = contexts.get(name);
  if (!context) {
    context = createContext<unknown>(NOT_PROVIDED);
    contexts.set(name, context);
  }
  return context;
}

/**
 * Registers what readers get where no provider hands the entry down (the empty catalogue, no
 * wallet). A later registration replaces an earlier one (so a test can put its own in); returns
 * the function that takes it out again.
 */
export function registerFeatureApi<K extends FeatureApiName>(name: K, value: FeatureApis[K]): () => void {
  registered = { ...registered, [name]: value };
  registryChanged();
  return () => {
    if (registered[name] !== value) return;
    const next = { ...registered };
    delete next[name];
    registered = next;
    registryChanged();
  };
}

/** The registered value of an entry (not the one a provider hands down), or undefined. */
export function featureApi<K extends FeatureApiName>(name: K): FeatureApis[K] | undefined {
  return registered[name];
}

/** Hands an entry's live value to the screens inside. */
export function ProvideFeatureApi<K extends FeatureApiName>({ name, value, children }: { name: K; value: FeatureApis[K]; children?: ReactNode }) {
  const { Provider } = contextOf(name);
  return <Provider value={value}>{children}</Provider>;
}

/** The value the nearest provider hands down, else the registered one; fails when there is neither. */
export function useFeatureApi<K extends FeatureApiName>(name: K): FeatureApis[K] {
  useRegistryVersion();
  return resolveFeatureApi(name, useContext(contextOf(name)));
}

/** What a reader gets: the provided value, else the registered one (without one, as read outside every
 *  provider); fails when there is neither. */
export function resolveFeatureApi<K extends FeatureApiName>(name: K, provided: unknown = NOT_PROVIDED): FeatureApis[K] {
  if (provided !== NOT_PROVIDED) return provided as FeatureApis[K];
  if (Object.hasOwn(registered, name)) return registered[name] as FeatureApis[K];
  throw new Error(`${name} is read outside its provider and has no registered value`);
}
