import { useMemo, type ReactNode } from 'react';
import { ChainStateContext, type ChainStateApi } from '../shell/chainState';

const noop: ChainStateApi = {
  invalidateCache: () => undefined,
  loadChainState: async () => undefined,
};

/** The cache of each velm's chain state. */
export function ChainStateProvider({ children, value }: { children?: ReactNode; value?: ChainStateApi }) {
  const api = useMemo(() => value ?? noop, [value]);
  return <ChainStateContext.Provider value={api}>{children}</ChainStateContext.Provider>;
}
