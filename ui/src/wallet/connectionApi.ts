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
};

registerFeatureApi('wallet-connection', noWalletConnection);
