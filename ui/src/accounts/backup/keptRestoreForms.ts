// What the sign-in screen's restore dialogs keep between their openings: the chosen file or the
// pinning key, the typed passwords and the wallet scan's velms, until a restore succeeds.
import { create } from 'zustand';
import { useAuthStore } from '../../shell/AuthStore';
import { registerStore } from '../../shell/storeRegistry';
import type { WalletVelmInfo } from './restoreFlows';

export interface FileRestoreForm {
  file: string;
  oldPassword: string;
  password: string;
  confirm: string;
}

export interface IpfsRestoreForm {
  jwt: string;
  oldPassword: string;
  password: string;
  confirm: string;
  scanned: WalletVelmInfo[];
}

interface KeptRestoreForms {
  file: FileRestoreForm;
  ipfs: IpfsRestoreForm;
}

export const EMPTY_FILE_RESTORE: FileRestoreForm = { file: '', oldPassword: '', password: '', confirm: '' };

const initial = (): KeptRestoreForms => ({
  file: EMPTY_FILE_RESTORE,
  ipfs: { jwt: '', oldPassword: '', password: '', confirm: '', scanned: [] },
});

export const useKeptRestoreForms = create<KeptRestoreForms>()(initial);
registerStore(useKeptRestoreForms, initial);

/** Keeps part of the IPFS restore's form. */
export function keepIpfsRestore(next: Partial<IpfsRestoreForm>): void {
  useKeptRestoreForms.setState((kept) => ({ ipfs: { ...kept.ipfs, ...next } }));
}

// A sign-out ends what was kept: the sign-in screen shows the next person no password, pinning key
// or file of the one before.
useAuthStore.subscribe((state, previous) => {
  if (previous.isAuthenticated && !state.isAuthenticated) useKeptRestoreForms.setState(initial());
});
