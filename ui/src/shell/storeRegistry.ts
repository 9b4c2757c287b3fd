// Every store of the interface registers its initial state here, so the whole interface can be
// put back to its start (the unit tests do it before each test) without knowing its stores.

interface ResettableStore<S> {
  setState(partial: Partial<S>): void;
}

const registered = new Map<ResettableStore<never>, () => object>();

/**
 * Registers a store with a function that builds its initial data (not its actions). Call it once,
 * beside the store's `create`.
 */
export function registerStore<S>(store: ResettableStore<S>, initial: () => Partial<S>): void {
  registered.set(store as ResettableStore<never>, initial as () => object);
}

/** Puts every registered store back to its initial data. */
export function resetRegisteredStores(): void {
  for (const [store, initial] of registered) store.setState(initial() as never);
}
