// The dashboard's automatic IPFS backups: after each completed anchoring and on an interval, as
// the user's block preferences say, and only while the pinning key is known to be stored.
import { useEffect, useState } from 'react';
import { useAuthStore } from '../../shell/AuthStore';
import { command } from '../../shell/commands';
import { useShellEvent } from '../../shell/useShellEvent';
import { backupAccountToIpfs } from './accountBackup';

export interface AutoBackupPreferences {
  on_anchor: boolean;
  periodic: boolean;
  interval_min: number;
}

export const AUTO_BACKUP_DEFAULTS: AutoBackupPreferences = { on_anchor: false, periodic: false, interval_min: 15 };

/** The period of the automatic run in ms: none for an interval that is not a positive number, else at least 5 minutes. */
export function periodMs(intervalMin: unknown): number | null {
  const minutes = typeof intervalMin === 'number' ? intervalMin : Number.NaN;
  if (!Number.isFinite(minutes) || minutes <= 0) return null;
  return Math.max(5, minutes) * 60_000;
}

export function useAutoBackup(pinataConfigured: boolean | null): AutoBackupPreferences {
  const userId = useAuthStore((s) => s.userId);
  const password = useAuthStore((s) => s.password);
  const [prefs, setPrefs] = useState<AutoBackupPreferences>(AUTO_BACKUP_DEFAULTS);

  // Read when the dashboard opens and when the user changes; a failure keeps the defaults.
  useEffect(() => {
    if (!userId) return;
    let live = true;
    command('get_block_preferences', { userId }).then(
      (p) => {
        if (live) setPrefs({ on_anchor: p.auto_sync_ipfs_on_anchor, periodic: p.auto_sync_ipfs_periodic, interval_min: p.auto_sync_ipfs_interval ?? 15 });
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [userId]);

  const armed = !!userId && !!password && pinataConfigured === true;
  const period = armed && prefs.periodic ? periodMs(prefs.interval_min) : null;

  useEffect(() => {
    if (period === null) return;
    const timer = setInterval(() => void backupAccountToIpfs(true), period);
    return () => clearInterval(timer);
  }, [period, userId, password]);

  const onAnchor = armed && prefs.on_anchor;
  useShellEvent(onAnchor ? 'anchor-complete' : null, () => void backupAccountToIpfs(true));

  return prefs;
}
