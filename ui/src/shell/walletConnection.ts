// What screens outside the wallet feature may ask of the owner's connected wallet. The wallet
// feature provides it (bridged from its own provider around the signed-in frame) and fills the
// slot "wallet-connect-panel"; without it no wallet is connected and signing answers nothing.
import { createContext, useContext } from 'react';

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

export const WalletConnectionContext = createContext<WalletConnectionApi>(noWalletConnection);

export function useWalletConnection(): WalletConnectionApi {
  return useContext(WalletConnectionContext);
}
