// What screens of other features may ask of the owner's connected wallet
// (useFeatureApi('wallet-connection')). The wallet feature hands it down from its own provider
// around the signed-in frame and fills the slot "wallet-connect-panel"; outside it no wallet is
// connected and signing answers nothing.
import { registerFeatureApi } from '../shell/featureApis';

export interface WalletSigning {
  signedTransaction: string;
  signedTransactionHash: string;
}

export interface WalletConnectionApi {
  connected: boolean;
  address: string | null;
  publicKey: string | null;
  publicKeySource: 'wallet' | 'recovered' | null;
  recoveringPubkey: boolean;
  getSessionForVelm(ownerPubkey: string): { topic: string } | null;
  signTransaction(wcTransaction: string): Promise<WalletSigning>;
  signTransactionWith(topic: string, wcTransaction: string): Promise<WalletSigning>;
  /**
   * What a signing's failure left when the transaction may have been sent (handed to a server that
   * did not answer): its id and the sentence that says so, with where to look; null otherwise.
   */
  broadcastUnsure(failure: unknown): { txid: string; sentence: string } | null;
  /** The plain sentence of a signing's failed broadcast (whether money can have left, and where to look); null for any other failure. */
  broadcastTold(failure: unknown): string | null;
}

declare module '../shell/featureApis' {
  interface FeatureApis {
    'wallet-connection': WalletConnectionApi;
  }
}

const none = async (): Promise<WalletSigning> => ({ signedTransaction: '', signedTransactionHash: '' });

export const noWalletConnection: WalletConnectionApi = {
  connected: false,
  address: null,
  publicKey: null,
  publicKeySource: null,
  recoveringPubkey: false,
  getSessionForVelm: () => null,
  signTransaction: none,
  signTransactionWith: none,
  broadcastUnsure: () => null,
  broadcastTold: () => null,
};

registerFeatureApi('wallet-connection', noWalletConnection);
