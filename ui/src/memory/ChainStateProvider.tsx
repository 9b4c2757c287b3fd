import { createContext, useContext, useMemo, type ReactNode } from 'react';

export interface ChainStateApi {
  invalidateCache(velmId: string): void;
  loadChainState(velmId: string, force?: boolean): Promise<void>;
}

const noop: ChainStateApi = {
  invalidateCache: () => undefined,
  loadChainState: async () => undefined,
};

const ChainStateContext = createContext<ChainStateApi>(noop);

/** The cache of each velm's chain state. */
export function ChainStateProvider({ children, value }: { children?: ReactNode; value?: ChainStateApi }) {
  const api = useMemo(() => value ?? noop, [value]);
  return <ChainStateContext.Provider value={api}>{children}</ChainStateContext.Provider>;
}

export function useChainState(): ChainStateApi {
  return useContext(ChainStateContext);
}
