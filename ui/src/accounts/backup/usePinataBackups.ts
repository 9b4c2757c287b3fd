// The backups of a Pinata account, listed on request for a restore: the newest one chosen, a
// failure told through the caller's error text (emptied when a listing starts).
import { useState } from 'react';
import type { PinataBackup } from '../../shell/generated/commands';
import { listPinataBackups } from './restoreFlows';

export function usePinataBackups(setError: (text: string) => void) {
  const [backups, setBackups] = useState<PinataBackup[]>([]);
  const [selected, setSelected] = useState('');
  const [listing, setListing] = useState(false);

  const list = async (jwt: string) => {
    if (!jwt.trim() || listing) return;
    setListing(true);
    setError('');
    setBackups([]);
    setSelected('');
    const result = await listPinataBackups(jwt);
    if ('backups' in result) {
      setBackups(result.backups);
      setSelected(result.backups[0].cid);
    } else {
      setError(result.error);
    }
    setListing(false);
  };
  const clear = () => {
    setBackups([]);
    setSelected('');
  };

  return { backups, selected, setSelected, listing, list, clear };
}
