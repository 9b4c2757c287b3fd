// The blockchain face of a velm card: the wallet box (drawn by the wallet feature), chain, NFT and
// IPFS data as explorer links, the new avatar photo and the owner key.
import { useEffect, useRef, useState, type ChangeEvent } from 'react';
import type { Area } from 'react-easy-crop';
import { velmColor } from '../../common/color';
import { ExplorerLink } from '../../common/ExplorerLink';
import { errorText } from '../../shell/bridge';
import { command } from '../../shell/commands';
import type { Velm } from '../../shell/generated/commands';
import type { WalletSecurityInfo } from '../../shell/slotProps';
import { Slot } from '../../shell/slots';
import { AvatarCropDialog } from './AvatarCropDialog';
import { birthDate, cropToPngBase64 } from './helpers';

export interface CardChainProps {
  velm: Velm;
  allVelms: Velm[];
  shown: boolean;
  userId: string;
  password: string;
  onFlip: () => void;
  onAvatarChanged: () => void;
}

export function CardChain({ velm, allVelms, shown, userId, password, onFlip, onAvatarChanged }: CardChainProps) {
  const color = velmColor(velm.favorite_color);
  const [security, setSecurity] = useState<WalletSecurityInfo>({ addresses_with_keys: [], whitelists: {} });
  const [securityOpen, setSecurityOpen] = useState(false);
  const [image, setImage] = useState<string | null>(null);
  const [savingPhoto, setSavingPhoto] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);

  const loadSecurity = async () => {
    try {
      const reply = await command('get_wallet_security', { userId, password });
      if (reply?.success) setSecurity({ addresses_with_keys: reply.addresses_with_keys ?? [], whitelists: reply.whitelists ?? {} });
    } catch (error) {
      console.error('Failed to load wallet security:', errorText(error));
    }
  };
  useEffect(() => {
    if (shown && velm.recipient_address && userId && password) void loadSecurity();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- loadSecurity is made anew each render; it runs when what it reads changes
  }, [shown, velm.recipient_address, userId, password]);

  const choose = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file) return;
    const reader = new FileReader();
    reader.onload = () => setImage(typeof reader.result === 'string' ? reader.result : null);
    reader.readAsDataURL(file);
  };

  const savePhoto = async (area: Area | null) => {
    if (!image || !area) return;
    setSavingPhoto(true);
    try {
      const base64Data = await cropToPngBase64(image, area);
      const path = await command('save_cropped_avatar', { base64Data });
      const reply = await command('update_velm_avatar', { userId, velmId: velm.velm_id, avatarPath: path });
      if (reply?.success) {
        setImage(null);
        onAvatarChanged();
      } else {
        window.alert(`Failed to update avatar: ${reply?.error ?? ''}`);
      }
    } catch (error) {
      window.alert(`Error: ${errorText(error)}`);
    } finally {
      setSavingPhoto(false);
    }
  };

  const network = velm.network ?? 'mainnet';
  const hasKey = !!velm.recipient_address && security.addresses_with_keys.includes(velm.recipient_address);
  const link = (label: string, value: string | null | undefined, type: string) =>
    value ? (
      <div className="velm-card-link-row">
        <span className="velm-card-row-label">{label}</span>
        <ExplorerLink value={value} type={type} network={network} />
      </div>
    ) : null;

  return (
    <div className="velm-card-face-body">
      <button type="button" className="velm-card-corner velm-card-corner-left" aria-label="Flip to visualizer" title="Flip to visualizer" onClick={onFlip}>
        🔄
      </button>
      <button type="button" className="velm-card-corner velm-card-corner-right" title="Change avatar photo" onClick={() => fileInput.current?.click()}>
        📷
      </button>
      <input ref={fileInput} type="file" accept="image/*" hidden onChange={choose} data-testid="avatar-file" />
      <h3 className="velm-card-name" style={{ color }}>
        {velm.name}
      </h3>
      <div className="velm-card-subtitle">Blockchain Data</div>
      <Slot name="velm-card-wallet" velm={velm} shown={shown} userId={userId} password={password} />
      <div className="velm-card-grid">
        {velm.home_blockchain && (
          <>
            <span className="velm-card-row-label">Chain:</span>
            <span>{velm.home_blockchain === 'bitcoincash' ? 'BCH' : velm.home_blockchain}</span>
          </>
        )}
        {velm.birth_timestamp != null && (
          <>
            <span className="velm-card-row-label">Born:</span>
            <span>{birthDate(velm.birth_timestamp)}</span>
          </>
        )}
      </div>
      {(velm.recipient_address || velm.wallet_address) && (
        <section className="velm-card-section">
          <h4>📍 Addresses</h4>
          {link('NFT (z):', velm.recipient_address, 'address')}
          {link('Wallet (p):', velm.wallet_address, 'address')}
        </section>
      )}
      {(velm.nft_category_id || velm.mint_txid || velm.commitment || velm.public_key) && (
        <section className="velm-card-section">
          <h4>🎫 NFT Identity</h4>
          {link('Category:', velm.nft_category_id, 'hash')}
          {link('Mint TX:', velm.mint_txid, 'transaction')}
          {link('Commit:', velm.commitment, 'hash')}
          {link('Pubkey:', velm.public_key, 'other')}
        </section>
      )}
      {(velm.avatar_ipfs_cid || velm.bcmr_uri) && (
        <section className="velm-card-section">
          <h4>🌐 IPFS</h4>
          {link('Avatar:', velm.avatar_ipfs_cid, 'ipfs')}
          {link('BCMR:', velm.bcmr_uri, 'ipfs')}
        </section>
      )}
      {velm.recipient_address && (
        <button type="button" className="glass-button glass-button-secondary glass-button-sm" onClick={() => setSecurityOpen(true)}>
          🔑 {hasKey ? 'Private Key ✓' : 'Private Key'}
        </button>
      )}
      {image && (
        <AvatarCropDialog image={image} color={color} saving={savingPhoto} onCancel={() => setImage(null)} onSave={savePhoto} />
      )}
      {securityOpen && (
        <Slot
          name="wallet-security-dialog"
          isOpen
          velm={velm}
          velms={allVelms}
          walletSecurity={security}
          userId={userId}
          password={password}
          onClose={() => setSecurityOpen(false)}
          onSave={() => void loadSecurity()}
        />
      )}
    </div>
  );
}
