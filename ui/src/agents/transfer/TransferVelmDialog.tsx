// The dialog of a velm's transfer to a new owner (its state and steps: useTransfer).
import { useRef } from 'react';
import { FOCUS_NEXT, useFocusKept } from '../../common/focus';
import { GlassButton } from '../../common/GlassButton';
import { Dialog } from '../../common/Dialog';
import { useFeatureApi } from '../../shell/featureApis';
import { Slot } from '../../shell/slots';
import { giveUpWarningText, nftSentText, type TransferState, type TransferStep } from './useTransfer';
import './transfer.css';
import { ClosingNotice } from '../../common/ClosingNotice';
import { useProgramClosing } from '../../shell/ClosingStore';

const STEP_LINES: Record<Exclude<TransferStep, 'idle'>, string> = {
  preparing: '1/3 Syncing to IPFS and re-encrypting for recipient...',
  signing: '2/3 Waiting for wallet signature...',
  finalizing: '3/3 Finalizing transfer and cleaning up...',
};

const STEP_LABELS: Record<TransferStep, string> = {
  idle: 'Transfer Velm',
  preparing: 'Preparing...',
  signing: 'Sign in Wallet...',
  finalizing: 'Finalizing...',
};

export function TransferVelmDialog({ state }: { state: TransferState }) {
  const wallet = useFeatureApi('wallet-connection');
  const closing = useProgramClosing();
  const { velm, address, publicKey, confirmed, lookingUp, transferring, step, sent, finalizeError, givingUp } = state;
  // "Lookup" is disabled while it runs: the focus comes back to it when it is done.
  const lookupRow = useRef<HTMLDivElement>(null);
  useFocusKept(lookupRow, FOCUS_NEXT.transferLookup);
  if (!velm) return null;
  const connected = wallet.connected && !!wallet.address;
  const locked = transferring || !!sent;
  const primaryDisabled = sent ? transferring : transferring || !confirmed || !address || !publicKey || !connected;

  // Before a sent transfer is given up: the warning alone, with its two answers.
  if (sent && givingUp) {
    return (
      <Dialog label={`Transfer ${velm.name}`} onClose={state.keepOffering}>
        <div className="modal-card glass-card transfer-card">
          <h3 className="modal-heading">Stop offering this transfer?</h3>
          <div className="transfer-give-up" role="alertdialog" aria-label="Stop offering this transfer">
            <pre className="transfer-give-up-text">{giveUpWarningText(velm.name, sent.txid, sent.unsure)}</pre>
          </div>
          <div className="modal-actions">
            <GlassButton variant="ghost" size="sm" onClick={state.keepOffering}>
              Keep Offering
            </GlassButton>
            <GlassButton variant="danger" size="sm" onClick={() => void state.giveUp()}>
              Stop Offering
            </GlassButton>
          </div>
        </div>
      </Dialog>
    );
  }

  return (
    <Dialog label={`Transfer ${velm.name}`} onClose={state.cancel} busy={transferring}>
      <div className="modal-card glass-card transfer-card">
        <h3 className="modal-heading">Transfer {velm.name}</h3>
        <p className="transfer-warning">WARNING: This action is IRREVERSIBLE. Your local copy will be permanently deleted.</p>

        <label className="transfer-label" htmlFor="transfer-address">
          Recipient BCH Address
        </label>
        <div className="transfer-row" ref={lookupRow}>
          <input
            id="transfer-address"
            className="glass-input"
            placeholder="bitcoincash:qz..."
            value={address}
            readOnly={locked}
            onChange={(e) => state.setAddress(e.target.value)}
          />
          <GlassButton
            variant="secondary"
            size="sm"
            title="Try to find public key from blockchain"
            disabled={!address || lookingUp || locked}
            onClick={() => void state.lookup()}
          >
            {lookingUp ? '...' : 'Lookup'}
          </GlassButton>
        </div>

        <label className="transfer-label" htmlFor="transfer-key">
          Recipient Public Key <span className="text-tertiary">(66 hex chars)</span>
        </label>
        <input
          id="transfer-key"
          className="glass-input font-mono"
          placeholder="02 or 03 followed by 64 hex characters"
          value={publicKey}
          readOnly={locked}
          onChange={(e) => state.setPublicKey(e.target.value)}
        />
        <p className="transfer-hint text-tertiary">Click "Lookup" to auto-resolve, or ask recipient for their public key</p>

        <section className="transfer-section">
          <h4>Sign with Wallet</h4>
          <Slot name="wallet-connect-panel" />
          <p className="transfer-hint text-tertiary">
            {connected
              ? `Connected: ${(wallet.address ?? '').slice(0, 28)}...`
              : 'Connect your BCH wallet — it will sign the NFT transfer. No private key needed.'}
          </p>
        </section>

        {step !== 'idle' && (
          <p className="transfer-step" role="status">
            {STEP_LINES[step]}
          </p>
        )}
        {sent && !transferring && (
          <div className="transfer-sent" role="status">
            {sent.unsure ? (
              <p data-field="transfer-sent">
                {nftSentText(sent.txid, true)} Finalizing removes {velm.name} from this device: finalize only once the transaction is seen there, or
                stop offering the transfer.
              </p>
            ) : (
              <p data-field="transfer-sent">
                The NFT was already sent (txid: <span className="as-typed">{sent.txid}</span>). Only the finalization is left: retry it with the same
                transfer.
              </p>
            )}
            {finalizeError !== null && (
              <pre className="transfer-error" data-field="finalize-error">
                {finalizeError}
              </pre>
            )}
            {(finalizeError !== null || sent.unsure) && (
              <button type="button" className="transfer-link" onClick={state.askGiveUp}>
                Stop offering this transfer...
              </button>
            )}
          </div>
        )}
        <label className="transfer-confirm">
          <input type="checkbox" checked={confirmed} disabled={locked} onChange={(e) => state.setConfirmed(e.target.checked)} />
          <span>
            I understand that transferring <strong>{velm.name}</strong> will permanently delete my local copy. The only way to recover this
            Velm will be to import it from the recipient's wallet.
          </span>
        </label>

        <ClosingNotice />
        <div className="modal-actions">
          <GlassButton variant="ghost" size="sm" disabled={transferring} onClick={state.cancel}>
            {sent ? 'Close' : 'Cancel'}
          </GlassButton>
          <GlassButton variant="danger" size="sm" disabled={primaryDisabled || closing} onClick={() => void state.transfer()}>
            {sent && step === 'idle' ? (sent.unsure ? 'Finalize Once Seen' : 'Retry Finalize') : STEP_LABELS[step]}
          </GlassButton>
        </div>
      </div>
    </Dialog>
  );
}
