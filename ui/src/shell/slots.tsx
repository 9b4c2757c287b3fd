// Places in the frame (and in the screens of some features) that another feature fills: the place
// that draws a slot declares its name and the props it gets in slotProps.ts, and the feature that
// fills it registers the component in its register file. The frame thereby shows the sign-in
// screen, the exit dialog or the model badge without importing the feature that draws it.
import { useSyncExternalStore, type ComponentType, type ReactNode } from 'react';
import type { SlotProps } from './slotProps';

export type { SlotProps };

export type SlotName = keyof SlotProps;

/** A context that wraps the signed-in frame (and, when asked, the visualizer window). */
export interface FrameProvider {
  order: number;
  component: ComponentType<{ children?: ReactNode }>;
  /** Also wraps the visualizer window. */
  visualizer?: boolean;
}

interface SlotEntry<K extends SlotName> {
  order: number;
  component: ComponentType<SlotProps[K]>;
}

type Registry = { [K in SlotName]?: ReadonlyArray<SlotEntry<K>> };

let slots: Registry = {};
let providers: readonly FrameProvider[] = [];
let version = 0;
const listeners = new Set<() => void>();

/** Tells the registry's readers (slots, frame providers, settings sections) that an entry changed. */
export function registryChanged(): void {
  version++;
  for (const listener of [...listeners]) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Re-renders when anything is registered or taken out; returns a changing number. */
export function useRegistryVersion(): number {
  return useSyncExternalStore(subscribe, () => version, () => version);
}

/**
 * Fills a slot. Slots that show one component use the one registered last, so a test can put its
 * own in; returns the function that takes the component out again.
 */
export function registerSlot<K extends SlotName>(name: K, component: ComponentType<SlotProps[K]>, order = 0): () => void {
  const entry: SlotEntry<K> = { order, component };
  const list = [...((slots[name] as ReadonlyArray<SlotEntry<K>> | undefined) ?? []), entry];
  slots = { ...slots, [name]: list.sort((a, b) => a.order - b.order) };
  registryChanged();
  return () => {
    slots = { ...slots, [name]: ((slots[name] as ReadonlyArray<SlotEntry<K>>) ?? []).filter((e) => e !== entry) };
    registryChanged();
  };
}

function entries<K extends SlotName>(name: K): ReadonlyArray<SlotEntry<K>> {
  return (slots[name] as ReadonlyArray<SlotEntry<K>> | undefined) ?? [];
}

/** Draws the component registered last for the slot, or nothing. */
export function Slot<K extends SlotName>({ name, ...props }: { name: K } & SlotProps[K]) {
  useRegistryVersion();
  const list = entries(name);
  const Component = list.at(-1)?.component as ComponentType<SlotProps[K]> | undefined;
  return Component ? <Component {...(props as unknown as SlotProps[K])} /> : null;
}

/** Draws every component registered for the slot, in their order. */
export function SlotAll<K extends SlotName>({ name, ...props }: { name: K } & SlotProps[K]) {
  useRegistryVersion();
  return (
    <>
      {entries(name).map(({ component: Component }, index) => {
        const C = Component as ComponentType<SlotProps[K]>;
        return <C key={index} {...(props as unknown as SlotProps[K])} />;
      })}
    </>
  );
}

/** Adds a context around the signed-in frame; returns the function that takes it out. */
export function registerFrameProvider(provider: FrameProvider): () => void {
  providers = [...providers, provider].sort((a, b) => a.order - b.order);
  registryChanged();
  return () => {
    providers = providers.filter((p) => p !== provider);
    registryChanged();
  };
}

/** Nests the registered contexts, the lowest order outermost. */
export function FrameProviders({ visualizer = false, children }: { visualizer?: boolean; children?: ReactNode }) {
  useRegistryVersion();
  const chosen = visualizer ? providers.filter((p) => p.visualizer) : providers;
  return chosen.reduceRight<ReactNode>((inner, { component: Provider }) => <Provider>{inner}</Provider>, children);
}
