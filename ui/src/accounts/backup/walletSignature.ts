// The wallet second factor of the restores: the owner's wallet signs the fixed backup label, and
// the signature with the signing address goes along with the restore. One state per place (the
// sign-in screen's two dialogs share one; the dashboard's restore dialog has its own).
import { create, type StoreApi, type UseBoundStore } from 'zustand';
import { errorText } from '../../shell/bridge';
import { featureApi } from '../../shell/featureApis';
import { loadFeatures } from '../../shell/featureLoader';

/** The text every backup and restore has the wallet sign. The backups already made rely on it. */
export const BACKUP_SIGN_LABEL = 'velms-vault-sign:v4';
export const RESTORE_SIGN_PROMPT = 'Velms needs to verify wallet ownership to decrypt your backup';

export interface WalletSignatureState {
  signature: string;
  address: string;
  uri: string;
  error: string;
  connecting: boolean;
  /** Signs with the open session, or pairs a wallet first; `fallbackAddress` when the session names none. */
  connectAndSign(options?: { fallbackAddress?: string | null; reportError?: boolean }): Promise<void>;
  /** Drops the signature, the address, the pairing URI and the error. */
  clear(): void;
}

/** The wallet-message functions of the wallet feature (loaded with the features on first use). */
export async function walletMessages() {
  await loadFeatures();
  const api = featureApi('wallet-messages');
  if (!api) throw new Error('The wallet is not available');
  return api;
}

export function createWalletSignatureStore(): UseBoundStore<StoreApi<WalletSignatureState>> {
  return create<WalletSignatureState>()((set, get) => ({
    signature: '',
    address: '',
    uri: '',
    error: '',
    connecting: false,
    async connectAndSign({ fallbackAddress = null, reportError = true } = {}) {
      if (get().connecting) return;
      set({ connecting: true, error: '', uri: '' });
      try {
        const api = await walletMessages();
        let session = api.getSession();
        if (!session) {
          session = await api.connect((uri) => set({ uri }));
          set({ uri: '' });
        }
        const signature = await api.signMessage(BACKUP_SIGN_LABEL, RESTORE_SIGN_PROMPT, session.topic);
        set({ signature, address: session.address || fallbackAddress || '' });
      } catch (error) {
        if (reportError) set({ error: `Wallet connection failed: ${errorText(error)}` });
        else console.error('WC sign failed:', errorText(error));
        set({ uri: '' });
      } finally {
        set({ connecting: false });
      }
    },
    clear: () => set({ signature: '', address: '', uri: '', error: '' }),
  }));
}

/** The sign-in screen's one signature state, kept while the page lives. */
export const useLoginSignature = createWalletSignatureStore();
