// The velm card's owner-key and security dialog: the owner's key (typed as a WIF key or derived
// from the seed phrase), the velm's auto-send whitelist, and the spends waiting for the owner.
import { Dialog } from '../../common/Dialog';
import type { WalletSecurityDialogProps } from '../../shell/slotProps';
import { sameAddress } from './format';
import { OwnerKeySection, PendingSection, WhitelistSection } from './SecurityParts';
import { useOwnerKey } from './useOwnerKey';
import { usePendingSpends } from './usePendingSpends';
import { useWhitelist } from './useWhitelist';
import './security.css';

export function WalletSecurityModal({ isOpen, velm, velms, walletSecurity, userId, password, onClose, onSave }: WalletSecurityDialogProps) {
  const nftAddress = velm.recipient_address ?? '';
  const key = useOwnerKey(userId, password, nftAddress, onSave);
  const whitelist = useWhitelist(walletSecurity.whitelists, velm.velm_id, { userId, password }, onSave, key.setError);
  const spends = usePendingSpends(isOpen, velm, userId, password);
  if (!isOpen) return null;

  const hasKey = !!nftAddress && walletSecurity.addresses_with_keys.includes(nftAddress);
  const candidates = velms.filter((v) => v.velm_id !== velm.velm_id && !!v.wallet_address);
  const candidateAddresses = new Set(candidates.map((v) => v.wallet_address as string));
  // An entry that is no candidate's wallet: named by the loaded velm whose owner or wallet address
  // it is, else its velm is gone.
  const stale = [...new Set(whitelist.list.filter((a) => !candidateAddresses.has(a)))].map((address) => ({
    address,
    name: velms.find((v) => sameAddress(v.recipient_address, address) || sameAddress(v.wallet_address, address))?.name ?? null,
  }));
  const close = () => {
    key.clearSecrets();
    onClose();
  };

  return (
    <Dialog onClose={close} closeOnBackdrop>
      <div
        className="modal-card glass-card wallet-security"
        role="dialog"
        aria-label="Wallet Security"
        onClick={(e) => e.stopPropagation()}
      >
        <h3 className="modal-heading">🔐 Wallet Security</h3>
        <div className="text-tertiary">{velm.name}</div>
        {key.error && (
          <div className="wallet-security-error" role="alert">
            {key.error}
          </div>
        )}
        <OwnerKeySection nftAddress={nftAddress} hasKey={hasKey} form={key} />
        <WhitelistSection
          name={velm.name}
          hasKey={hasKey}
          candidates={candidates}
          list={whitelist.list}
          stale={stale}
          onToggle={whitelist.toggle}
          onRemove={whitelist.remove}
        />
        {velm.wallet_address && <PendingSection spends={spends} />}
        <div className="wallet-security-actions">
          <button type="button" className="glass-button glass-button-secondary" onClick={close}>
            Close
          </button>
        </div>
      </div>
    </Dialog>
  );
}
