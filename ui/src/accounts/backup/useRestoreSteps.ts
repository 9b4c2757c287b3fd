// The dashboard's import of scanned velms: one at a time with "velm-created" for each, then one
// IPFS backup when the pinning key is stored, then "done" for a moment. The velm list is
// loaded again once anything came in.
import { useAuthStore } from '../../shell/AuthStore';
import { errorText } from '../../shell/bridge';
import { command } from '../../shell/commands';
import { useVelmStore } from '../../shell/VelmStore';
import type { RestoreProgressValue } from './RestoreProgress';
import type { WalletVelmInfo } from '../../shell/generated/commands';

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

type Importer = (userId: string, password: string, velms: WalletVelmInfo[], progress: (current: number, total: number) => void) => Promise<string[]>;

export function useRestoreSteps(pinataConfigured: boolean | null) {
  return {
    /** The number imported. */
    async importAll(userId: string, password: string, velms: WalletVelmInfo[], setProgress: (p: RestoreProgressValue) => void, importer: Importer): Promise<number> {
      const imported = await importer(userId, password, velms, (current, total) => setProgress({ current, total, step: 'downloading' }));
      for (const velmId of imported) window.dispatchEvent(new CustomEvent('velm-created', { detail: { velm_id: velmId } }));
      // The roster and the dashboard read the one velm list: it is loaded again with the new velms.
      if (imported.length > 0) useVelmStore.getState().reload();
      if (imported.length > 0 && pinataConfigured === true) {
        setProgress({ current: imported.length, total: velms.length, step: 'uploading' });
        const pw = useAuthStore.getState().password ?? password;
        try {
          await command('export_account_backup_ipfs', { userId, exportPassword: pw, masterPassword: pw, walletSig: null });
        } catch (error) {
          console.warn('IPFS sync after scan restore failed (non-fatal):', errorText(error));
        }
      }
      if (imported.length > 0) {
        setProgress({ current: imported.length, total: velms.length, step: 'done' });
        await sleep(1200);
      }
      return imported.length;
    },
  };
}
