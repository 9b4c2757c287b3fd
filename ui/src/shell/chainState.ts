// What screens may ask of the cache of each velm's chain state. The memory screens provide it
// (their ChainStateProvider wraps the signed-in frame); other screens reach it only through this.
import { createContext, useContext } from 'react';
import type { ChainStateEvent } from './generated/commands';
import type { Known } from './readers';

/** One velm's context preview as the cache keeps it: both objects as the backend gave them. */
export interface ChainStateData {
  active_context: unknown;
  short_term_memory: unknown;
}

/** The payload of "chain-state-event", as its record declares it and as it was read. */
export type ChainStateNews = Known<ChainStateEvent>;

export interface ChainStateApi {
  /** The cached data, or null; never asks the backend. */
  getChainState(velmId: string): ChainStateData | null;
  /** The data no older than the freshness window (or fetched anew with force). */
  loadChainState(velmId: string, force?: boolean): Promise<ChainStateData | null>;
  invalidateCache(velmId: string): void;
  /** Writes data the screen changed itself. */
  updateCache(velmId: string, data: ChainStateData): void;
  isLoading(velmId: string): boolean;
  /** Starts the backend's watcher of the velm once. */
  startWatching(velmId: string): Promise<void>;
  stopWatching(velmId: string): Promise<void>;
  /** Changes whenever screens showing cached data should redraw. */
  cacheVersion: number;
  lastEvent: ChainStateNews | null;
}

const noop: ChainStateApi = {
  getChainState: () => null,
  loadChainState: async () => null,
  invalidateCache: () => undefined,
  updateCache: () => undefined,
  isLoading: () => false,
  startWatching: async () => undefined,
  stopWatching: async () => undefined,
  cacheVersion: 0,
  lastEvent: null,
};

/** Without a provider (screens tested on their own) the cache does nothing. */
export const ChainStateContext = createContext<ChainStateApi>(noop);

export function useChainState(): ChainStateApi {
  return useContext(ChainStateContext);
}
