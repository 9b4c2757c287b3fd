// The hub client of one view: made once for the component, closed when it goes away; its
// connected flag as state.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { HubClient } from './hubClient';

export function useHubClient(): { client: HubClient; connected: boolean } {
  const [client] = useState(() => new HubClient());
  useEffect(() => () => client.close(), [client]);
  const connected = useSyncExternalStore(
    (l) => client.subscribe(l),
    () => client.connected,
  );
  return { client, connected };
}
