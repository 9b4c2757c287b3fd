import type { ReactNode } from 'react';
import { WalletConnectionContext } from '../shell/walletConnection';
import { useWalletConnect } from './WalletConnectProvider';

/** Hands the wallet connection to screens of other features (inside WalletConnectProvider). */
export function WalletConnectionBridge({ children }: { children?: ReactNode }) {
  const wallet = useWalletConnect();
  return <WalletConnectionContext.Provider value={wallet}>{children}</WalletConnectionContext.Provider>;
}
