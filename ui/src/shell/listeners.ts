// Listeners that a module tells of something: each hears it in turn, and one that fails keeps none
// of the others from hearing it (its failure is logged).

export interface Listeners<A extends unknown[]> {
  /** Adds `listener` until the returned function is called. */
  add(listener: (...args: A) => void): () => void;
  /** Tells every listener added now. */
  tell(...args: A): void;
}

/** `failure` heads the log line of a listener that throws. */
export function listenerSet<A extends unknown[]>(failure: string): Listeners<A> {
  const listeners = new Set<(...args: A) => void>();
  return {
    add(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    tell(...args) {
      for (const listener of [...listeners]) {
        try {
          listener(...args);
        } catch (error) {
          console.error(failure, error);
        }
      }
    },
  };
}
