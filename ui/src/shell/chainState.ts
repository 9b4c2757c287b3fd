// What screens may ask of the cache of each velm's chain state. The memory screens provide it
// (their ChainStateProvider wraps the signed-in frame); other screens reach it only through this.
import { createContext, useContext } from 'react';

export interface ChainStateApi {
  invalidateCache(velmId: string): void;
  loadChainState(velmId: string, force?: boolean): Promise<void>;
}

const noop: ChainStateApi = {
  invalidateCache: () => undefined,
  loadChainState: async () => undefined,
};

export const ChainStateContext = createContext<ChainStateApi>(noop);

export function useChainState(): ChainStateApi {
  return useContext(ChainStateContext);
}
