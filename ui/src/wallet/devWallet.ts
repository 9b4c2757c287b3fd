// The development build's owner's wallet: the scripted wallet of the tests in place of the
// WalletConnect sign client, so that pairing and minting can be tried without a phone. It asks for
// a project id like the real client, approves every pairing and names its public key. Only a
// development build (vite build --mode development) reaches this code.
import { projectId } from './projectId';
import type { SignClientLike } from './walletConnectService';

export async function devSignClientFactory(): Promise<SignClientLike> {
  if (!/^[0-9a-f]{32}$/.test(projectId())) throw new Error('No WalletConnect project id is configured');
  const { createFakeWallet } = await import('./fakeWallet');
  console.log('[WC] development build: the scripted wallet stands in for WalletConnect');
  return createFakeWallet({ namesKey: true });
}
