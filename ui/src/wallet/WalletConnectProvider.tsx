import { passthroughProvider } from '../common/Passthrough';

/** The owner's wallet sessions for signing. */
export const WalletConnectProvider = passthroughProvider('WalletConnectProvider');
