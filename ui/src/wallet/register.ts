// The wallet screens' place in the frame.
import { registerFrameProvider, registerSlot } from '../shell/slots';
import { registerTab } from '../shell/tabRegistry';
import './connectionApi';
import './messageSigningApi';
import './unfinishedBroadcasts';
import { CardWallet } from './balance/CardWallet';
import { DashboardBalance } from './balance/DashboardBalance';
import { WalletConnectionBridge } from './WalletConnectionBridge';
import { WalletConnectPanel } from './WalletConnectPanel';
import { WalletConnectProvider } from './WalletConnectProvider';
import { WalletSecurityModal } from './security/WalletSecurityModal';

registerTab({ id: 'economy', label: 'Wallets', order: 70, scrolls: true, load: () => import('./WalletsPane') });
registerFrameProvider({ order: 20, component: WalletConnectProvider });
registerFrameProvider({ order: 21, component: WalletConnectionBridge });
registerSlot('wallet-connect-panel', WalletConnectPanel);
registerSlot('wallet-security-dialog', WalletSecurityModal);
registerSlot('dashboard-balance', DashboardBalance);
registerSlot('velm-card-wallet', CardWallet);
