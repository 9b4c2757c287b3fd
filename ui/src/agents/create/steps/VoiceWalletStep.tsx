// Step 3: the voice, the owner's wallet (connect panel, its public key or one typed in) and the
// genesis block's encryption.
import type { FeatureApis } from '../../../shell/featureApis';
import { Slot } from '../../../shell/slots';
import { COMPRESSED_PUBKEY } from '../tables';
import type { StepProps } from './BasicStep';
import { FieldError } from './FieldError';
import { VoicePicker } from './VoicePicker';

const shortAddress = (a: string) => (a.length > 30 ? `${a.slice(0, 20)}...${a.slice(-8)}` : a);

export interface VoiceWalletStepProps extends StepProps {
  wallet: FeatureApis['wallet-connection'];
  library: FeatureApis['voice-library'];
  voiceProvider: string;
  onVoiceProvider: (provider: string) => void;
  /** The key comes from the wallet: the field is read-only and "Use a different key" is offered. */
  keyFromWallet: boolean;
  onDifferentKey: () => void;
}

export function VoiceWalletStep({ form, change, fieldErrors, wallet, library, voiceProvider, onVoiceProvider, keyFromWallet, onDifferentKey }: VoiceWalletStepProps) {
  const keyValid = COMPRESSED_PUBKEY.test(form.ownerPubkey.trim());
  return (
    <div className="create-step">
      <VoicePicker voiceModel={form.voiceModel} provider={voiceProvider} library={library} onProvider={onVoiceProvider} onVoice={(voiceModel) => change({ voiceModel })} />
      <div className="create-wallet-box glass-card">
        <strong>Connect Wallet *</strong>
        <p>Your wallet signs the mint transaction. Your public key is detected automatically.</p>
        <p className="create-help">Supported: Cashonize, Paytaca, Zapit, Electron Cash</p>
        <Slot name="wallet-connect-panel" />
        {wallet.connected && wallet.address && <p className="font-mono">Connected: {shortAddress(wallet.address)}</p>}
      </div>
      <label className="modal-field">
        <span>
          Your BCH Public Key *{' '}
          {wallet.recoveringPubkey ? (
            <em>(verifying with wallet...)</em>
          ) : wallet.publicKeySource === 'wallet' ? (
            <em>(provided by wallet)</em>
          ) : wallet.publicKeySource === 'recovered' ? (
            <em>(verified from wallet)</em>
          ) : null}
        </span>
        <input
          className="glass-input font-mono"
          placeholder={wallet.connected ? 'Detecting from wallet...' : 'Connect your wallet above'}
          value={form.ownerPubkey}
          readOnly={keyFromWallet}
          onChange={(e) => change({ ownerPubkey: e.target.value })}
        />
      </label>
      {keyFromWallet && (
        <button type="button" className="create-link" onClick={onDifferentKey}>
          Use a different key
        </button>
      )}
      {wallet.connected && !wallet.publicKey && !wallet.recoveringPubkey && (
        <p className="create-help">
          Automatic key detection was not supported by your wallet. Enter your compressed public key manually (66 hex characters starting with 02 or 03).
        </p>
      )}
      {!wallet.connected && <p className="create-help">Connect your wallet above to auto-detect your public key.</p>}
      <FieldError errors={fieldErrors} field="ownerPubkey" />
      {keyValid && (
        <div className="create-key-box">
          <strong>This public key will:</strong>
          <div>• Receive the Velm's NFT (token-aware address derived automatically)</div>
          <div>• Control the Velm's wallet (owner can withdraw without Velm approval)</div>
          <div>• Co-sign any spending the Velm proposes</div>
        </div>
      )}
      <label className="create-check">
        <input type="checkbox" checked={form.encryptGenesis} onChange={(e) => change({ encryptGenesis: e.target.checked })} /> Encrypt Genesis Block
      </label>
      <p className="create-help">
        If enabled, the genesis prompt will be encrypted and only visible when unlocked with your password. The private key is always encrypted.
      </p>
    </div>
  );
}
