// A test page: the creation dialog with the fake bridge and a connected stand-in wallet whose
// signing answers with a txid once the test lets it (window.__sign).
import { createRoot } from 'react-dom/client';
import { CreateVelmModal } from '../../../src/agents/create/CreateVelmModal';
import { useAuthStore } from '../../../src/shell/AuthStore';
import { installFakeBridge } from '../../../src/shell/fakeBridge';
import '../../../src/featureApis';
import { ProvideFeatureApi } from '../../../src/shell/featureApis';
import { noWalletConnection, type WalletConnectionApi } from '../../../src/wallet/connectionApi';
import '../../../styles/index.css';
import '../../../styles/controls.css';

// The shell serves local files under asset://localhost/; here the test server stands in for it.
const src = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'src')!;
Object.defineProperty(HTMLImageElement.prototype, 'src', {
  get() {
    return src.get!.call(this);
  },
  set(value: string) {
    src.set!.call(this, value.startsWith('asset://localhost/') ? '/avatar.png' : value);
  },
});

const KEY = '02' + '1b'.repeat(32);
const fake = installFakeBridge({
  replies: {
    get_configured_api_keys: { result: { providers: ['pinata_jwt'] } },
    get_available_models: { error: 'offline' },
    'plugin:dialog|open': { result: '/home/ada/avatar.png' },
    save_cropped_avatar: { result: '/tmp/velms_avatars/cropped.png' },
    prepare_velm_mint: { result: { pending_id: 'pend-1', velm_id: 'v-lyra', wc_transaction: '{"transaction":{}}' } },
    finalize_velm_mint: [{ error: 'Sidecar command finalize-velm-mint timed out after 180s' }, { result: { velm_id: 'v-lyra' } }],
  },
});
(window as unknown as { __fake: typeof fake }).__fake = fake;
useAuthStore.getState().login('ada', '/home/ada/.velms', 'secret');

const wallet: WalletConnectionApi = {
  ...noWalletConnection,
  connected: true,
  address: 'bitcoincash:qr7fzmep8g7h7ymfxy74lgc0v950j3r2959lhtxxsl',
  publicKey: KEY,
  publicKeySource: 'recovered',
  signTransaction: async () => ({ signedTransaction: '0200', signedTransactionHash: 'ab'.repeat(32) }),
};

createRoot(document.getElementById('root')!).render(
  <ProvideFeatureApi name="wallet-connection" value={wallet}>
    <CreateVelmModal isOpen onClose={() => undefined} onCreate={async () => undefined} />
  </ProvideFeatureApi>,
);
