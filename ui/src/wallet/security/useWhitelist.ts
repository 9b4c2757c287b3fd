// The velm's auto-send whitelist as the security dialog edits it: the whole list is sent on every
// change; a failed or refused change puts the previous list back.
import { useEffect, useState } from 'react';
import { command } from '../../shell/commands';

export function useWhitelist(
  whitelists: Record<string, unknown>,
  velmId: string,
  auth: { userId: string; password: string },
  onSave: () => void,
  onError: (text: string) => void,
) {
  const [list, setList] = useState<string[]>([]);
  useEffect(() => {
    const entry = whitelists[velmId];
    setList(Array.isArray(entry) ? entry.filter((a): a is string => typeof a === 'string') : []);
  }, [whitelists, velmId]);

  const send = async (next: string[]) => {
    const previous = list;
    setList(next);
    try {
      const reply = await command('update_whitelist', { ...auth, velmId, whitelist: next });
      if (reply?.success === false) {
        setList(previous);
        onError(reply.error || 'Failed to update whitelist');
        return;
      }
      onSave();
    } catch (failure) {
      setList(previous);
      onError(failure instanceof Error ? failure.message : 'Failed to update whitelist');
    }
  };

  const toggle = (address: string, on: boolean) =>
    void send(on ? [...list, address] : list.filter((a) => a !== address));
  /** Drops an entry, every copy of it (also one whose velm no longer exists). */
  const remove = (address: string) => void send(list.filter((a) => a !== address));
  return { list, toggle, remove };
}
