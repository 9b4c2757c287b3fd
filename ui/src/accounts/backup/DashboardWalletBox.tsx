// The dashboard restore's wallet second factor: "Connect & Sign", the signature made, "Clear".
import type { StoreApi, UseBoundStore } from 'zustand';
import { GlassButton } from '../../common/GlassButton';
import { useFeatureApi } from '../../shell/featureApis';
import { CopyUrlButton, QrImage } from './QrImage';
import type { WalletSignatureState } from './walletSignature';

export function DashboardWalletBox({ store, hint }: { store: UseBoundStore<StoreApi<WalletSignatureState>>; hint: string }) {
  const { signature, address, uri, connecting, connectAndSign, clear } = store();
  const connected = useFeatureApi('wallet-connection').address;
  return (
    <div className="backup-wallet" data-field="wallet-box">
      <h4>Required: Wallet 2FA</h4>
      {signature ? (
        <div className="backup-row">
          <p className="backup-ok">✓ {address.slice(0, 16)}...</p>
          <GlassButton size="sm" variant="ghost" onClick={clear}>
            Clear Signature
          </GlassButton>
        </div>
      ) : (
        <>
          <p className="text-tertiary">{hint}</p>
          <GlassButton size="sm" variant="secondary" disabled={connecting} onClick={() => void connectAndSign({ fallbackAddress: connected, reportError: false })}>
            {connecting ? 'Connecting...' : '🔗 Connect & Sign Wallet'}
          </GlassButton>
          {uri && (
            <div className="backup-pairing">
              <p>Scan with Cashonize or Zapit:</p>
              <QrImage text={uri} size={140} />
              <CopyUrlButton uri={uri} />
            </div>
          )}
        </>
      )}
    </div>
  );
}
