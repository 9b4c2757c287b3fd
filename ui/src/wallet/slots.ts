// The slots that the wallet screens fill, with the props their places hand them.
import type { Velm } from '../shell/generated/commands';

export interface WalletSecurityInfo {
  addresses_with_keys: string[];
  whitelists: Record<string, unknown>;
}

export interface WalletSecurityDialogProps {
  isOpen: boolean;
  velm: Velm;
  velms: Velm[];
  walletSecurity: WalletSecurityInfo;
  userId: string;
  password: string;
  onClose: () => void;
  onSave: () => void;
}

declare module '../shell/slots' {
  interface SlotProps {
    /** The owner's wallet connection: pairing, sessions, the connected address. */
    'wallet-connect-panel': object;
    /** A velm card's owner keys and whitelist. */
    'wallet-security-dialog': WalletSecurityDialogProps;
  }
}
