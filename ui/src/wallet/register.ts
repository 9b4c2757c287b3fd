// The wallet screens' place in the frame.
import { registerFrameProvider } from '../shell/slots';
import { registerTab } from '../shell/tabRegistry';
import { WalletConnectProvider } from './WalletConnectProvider';

registerTab({ id: 'economy', label: 'Wallets', order: 70, scrolls: true, load: () => import('./WalletsPane') });
registerFrameProvider({ order: 20, component: WalletConnectProvider });
