// The hub client of one view: made once for the component, closed when it goes away; its
// connected flag, and whether it gave up reopening the socket, as state.
import { useCallback, useEffect, useState, useSyncExternalStore } from 'react';
import { HubClient, type HubDeps } from './hubClient';

let depsOverride: Partial<HubDeps> | undefined;

/** What the next clients are made with instead of the page's own clock and network (tests). */
export function setHubClientDeps(deps: Partial<HubDeps> | undefined): void {
  depsOverride = deps;
}

export function useHubClient(): { client: HubClient; connected: boolean; gaveUp: boolean } {
  const [client] = useState(() => new HubClient(depsOverride));
  useEffect(() => () => client.close(), [client]);
  const subscribe = useCallback((l: () => void) => client.subscribe(l), [client]);
  const connected = useSyncExternalStore(subscribe, () => client.connected);
  const gaveUp = useSyncExternalStore(subscribe, () => client.gaveUp);
  return { client, connected, gaveUp };
}
