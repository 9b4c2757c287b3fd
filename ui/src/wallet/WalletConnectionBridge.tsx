import type { ReactNode } from 'react';
import { ProvideFeatureApi } from '../shell/featureApis';
import './connectionApi';
import { useWalletConnect } from './WalletConnectProvider';

/** Hands the wallet connection to screens of other features (inside WalletConnectProvider). */
export function WalletConnectionBridge({ children }: { children?: ReactNode }) {
  const wallet = useWalletConnect();
  return (
    <ProvideFeatureApi name="wallet-connection" value={wallet}>
      {children}
    </ProvideFeatureApi>
  );
}
