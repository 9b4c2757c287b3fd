// The sign-in screen's wallet block, one state for both restore dialogs: connect a wallet and
// have it sign, or show the signature made.
import { GlassButton } from '../../common/GlassButton';
import { CopyUrlButton, QrImage } from './QrImage';
import { useLoginSignature } from './walletSignature';

export function LoginWalletBlock() {
  const { signature, address, uri, error, connecting, connectAndSign } = useLoginSignature();
  return (
    <div className="backup-wallet" data-field="wallet-block">
      <h4>Wallet Authentication</h4>
      {signature ? (
        <>
          <p className="backup-ok">✓ Connected: {address.slice(0, 16)}...</p>
          <p className="text-tertiary">Wallet verified. You can proceed with restore.</p>
        </>
      ) : (
        <>
          <p className="text-tertiary">
            Connect your BCH wallet (Cashonize / Zapit) to authenticate. <strong>Required for all restores.</strong>
          </p>
          <GlassButton size="sm" variant="secondary" disabled={connecting} onClick={() => void connectAndSign()}>
            {connecting ? 'Connecting...' : '🔗 Connect Wallet'}
          </GlassButton>
          {uri && (
            <div className="backup-pairing">
              <p>Scan with Cashonize or Zapit:</p>
              <QrImage text={uri} size={160} />
              <CopyUrlButton uri={uri} />
            </div>
          )}
          {error && (
            <p className="backup-error" role="alert">
              {error}
            </p>
          )}
        </>
      )}
    </div>
  );
}
