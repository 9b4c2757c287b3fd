// A test page: the connect panel under the provider, with the scripted wallet in place of the
// sign client. The test lets the wallet approve the pairing through window.__approvePairing.
import { createRoot } from 'react-dom/client';
import { createFakeWallet } from '../../../src/wallet/fakeWallet';
import { WalletConnectPanel } from '../../../src/wallet/WalletConnectPanel';
import { useWalletConnect, WalletConnectProvider } from '../../../src/wallet/WalletConnectProvider';
import { setSignClientFactory } from '../../../src/wallet/walletConnectService';
import '../../../src/app/frame.css';

const wallet = createFakeWallet({ namesKey: false });
let approve!: () => void;
const approved = new Promise<void>((ok) => (approve = ok));
(window as unknown as { __approvePairing: () => void }).__approvePairing = () => approve();
const pair = wallet.connect.bind(wallet);
wallet.connect = async (args) => {
  const p = await pair(args);
  return { uri: p.uri, approval: async () => (await approved, p.approval()) };
};
setSignClientFactory(async () => wallet);

function KeyLine() {
  const { publicKey, publicKeySource } = useWalletConnect();
  return publicKey ? (
    <p className="key-line" style={{ fontFamily: 'monospace', fontSize: 12, wordBreak: 'break-all' }}>
      Owner key ({publicKeySource}): {publicKey}
    </p>
  ) : null;
}

createRoot(document.getElementById('root')!).render(
  <WalletConnectProvider>
    <WalletConnectPanel />
    <KeyLine />
  </WalletConnectProvider>,
);
