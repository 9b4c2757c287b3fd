// The Wallets tab: the wallet of the first listed velm that is selected on this tab.
import { EmptyState } from '../common/EmptyState';
import type { Velm } from '../shell/generated/commands';
import { WalletView } from './tab/WalletView';
import './tab/walletsTab.css';

export interface WalletsTabProps {
  velms: Velm[];
  selectedVelmIds: string[];
  onSelectVelm: (velmId: string) => void;
}

export function WalletsTab({ velms, selectedVelmIds }: WalletsTabProps) {
  const velm = velms.find((v) => selectedVelmIds.includes(v.velm_id)) ?? null;
  if (!velm) {
    return (
      <div className="wallets-tab">
        <EmptyState icon="💰" title="No Velm Selected" text="Select a Velm from the roster to manage its wallet and view balances." />
      </div>
    );
  }
  if (!velm.wallet_address) {
    return (
      <div className="wallets-tab">
        <EmptyState
          icon="🔒"
          title="No Wallet Configured"
          needsVelm={false}
          text={
            <>
              {velm.name} does not have a wallet configured. Wallets are created automatically when minting new Velms.
              <br />
              To add a wallet, create a new Velm with an owner public key, or re-mint this Velm.
            </>
          }
        />
      </div>
    );
  }
  // Keyed by the velm: nothing of one velm's forms or marks carries over to another's.
  return (
    <div className="wallets-tab">
      <WalletView key={velm.velm_id} velm={velm} />
    </div>
  );
}
