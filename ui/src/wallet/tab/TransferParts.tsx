// Receiving to and sending from the shown velm's wallet.
import { useRef } from 'react';
import { FailureText } from '../../common/FailureText';
import { useFocusKept } from '../../common/focus';
import { Slot } from '../../shell/slots';
import { submitOnEnter } from '../../common/submitOnEnter';
import type { useSend } from './useSend';
import { useState } from 'react';
import { DISMISS_WARNING, type UnrecordedSpend } from '../unrecordedSpends';
import { AddressQr, Collapsible } from './WalletParts';
import { useProgramClosing } from '../../shell/ClosingStore';

export function ReceiveSection({ address, copied, onCopy }: { address: string; copied: boolean; onCopy: () => void }) {
  return (
    <Collapsible icon="📥" title="Receive" section="receive">
      <div className="wallets-receive">
        <div className="wallets-qr-box">{address && <AddressQr address={address} />}</div>
        <p className="wallets-muted">Send BCH to this address:</p>
        <code className="wallets-address-box">{address}</code>
        <button type="button" className="wallets-wide-button" onClick={onCopy}>
          {copied ? '✓ Copied!' : '📋 Copy Address'}
        </button>
      </div>
    </Collapsible>
  );
}

export interface UnrecordedListProps {
  spends: UnrecordedSpend[];
  recording: string | null;
  onRetry: (spend: UnrecordedSpend) => void;
  onDismiss: (spend: UnrecordedSpend) => void;
}

/** The spends on the network not yet in the history: each with its reason, to record or give up. */
export function UnrecordedList({ spends, recording, onRetry, onDismiss }: UnrecordedListProps) {
  const closing = useProgramClosing();
  // The reminder whose dismissal is being asked about: its warning says what stays and what goes.
  const [asking, setAsking] = useState<string | null>(null);
  return (
    <>
      {spends.map((s) => (
        <div className="wallets-warning" data-field="record-warning" data-txid={s.record.txid} key={s.key}>
          <p>
            {s.record.approvedTxId === null
              ? `⚠️ The transaction ${s.record.txid.slice(0, 16)}... is on the network; do not send it again.`
              : `⚠️ The approved spend ${s.record.txid.slice(0, 16)}... is on the network; it is not approved again.`}
          </p>
          <FailureText failure={s.failure} />
          <button type="button" className="wallets-small-button" disabled={recording !== null || s.busy || closing} onClick={() => onRetry(s)}>
            {recording === s.key || s.busy ? 'Recording...' : 'Retry Recording'}
          </button>{' '}
          <button type="button" className="wallets-small-button" disabled={recording === s.key || s.busy || asking === s.key} onClick={() => setAsking(s.key)}>
            Dismiss
          </button>
          {asking === s.key && (
            <div className="wallets-dismiss-ask" role="alertdialog" aria-label="Stop offering to record it" data-field="dismiss-warning">
              <p>{DISMISS_WARNING(s.record.txid, s.record.approvedTxId !== null)}</p>
              <button
                type="button"
                className="wallets-small-button is-danger"
                onClick={() => {
                  setAsking(null);
                  onDismiss(s);
                }}
              >
                Stop offering it
              </button>{' '}
              <button type="button" className="wallets-small-button" autoFocus onClick={() => setAsking(null)}>
                Keep offering it
              </button>
            </div>
          )}
        </div>
      ))}
    </>
  );
}

export interface SendSectionProps {
  form: ReturnType<typeof useSend>;
  ownerAddress: string | null;
  /** The owner's withdrawals of this velm that are on the network and not yet recorded. */
  unrecorded: UnrecordedListProps;
}

/** A send under way or ended, told while the Send section is closed (a view left mid-signature and come back). */
function SendNoteLine({ form }: { form: ReturnType<typeof useSend> }) {
  if (form.liveText) {
    return (
      <p className="wallets-section-note wallets-muted" role="status" data-field="send-note">
        {form.liveText}
      </p>
    );
  }
  if (form.error) {
    return (
      <div className="wallets-section-note wallets-error" data-field="send-note">
        <FailureText failure={form.error} field="send-note-error" />
      </div>
    );
  }
  if (form.success) {
    return (
      <p className="wallets-section-note wallets-success" role="status" data-field="send-note">
        {form.success}
      </p>
    );
  }
  return null;
}

export function SendSection({ form, ownerAddress, unrecorded }: SendSectionProps) {
  const connected = !!ownerAddress;
  const closing = useProgramClosing();
  const disabled = form.sending || !form.recipient || !form.amountText || !!form.amountProblem || !connected || closing;
  // A pairing replaces the connect panel, a send disables its button: the focus then goes to the
  // form's first field (never to the send button, where a key pressed once more would send again).
  const body = useRef<HTMLDivElement>(null);
  useFocusKept(body);
  return (
    <Collapsible icon="📤" title="Send" section="send" note={<SendNoteLine form={form} />}>
      <div className="wallets-send" ref={body} onKeyDown={submitOnEnter(() => void form.send(), !disabled)}>
        <label className="wallets-field">
          <span>Recipient Address</span>
          <input
            className="glass-input"
            placeholder="bitcoincash:q..."
            value={form.recipient}
            spellCheck={false}
            onChange={(e) => form.setRecipient(e.target.value)}
          />
        </label>
        <label className="wallets-field">
          <span>Amount (BCH)</span>
          <input
            className="glass-input"
            placeholder="0.00000000"
            inputMode="decimal"
            value={form.amountText}
            aria-invalid={form.amountProblem ? true : undefined}
            onChange={(e) => form.setAmountText(e.target.value)}
          />
        </label>
        {form.amountProblem && (
          <p className="wallets-error" role="alert" data-field="amount-error">
            {form.amountProblem}
          </p>
        )}
        {connected ? (
          <p className="wallets-muted">Wallet: {ownerAddress.slice(0, 20)}...</p>
        ) : (
          <div className="wallets-connect">
            <p className="wallets-muted">Connect the wallet that owns this velm via WalletConnect</p>
            <Slot name="wallet-connect-panel" />
          </div>
        )}
        {form.error && (
          <div className="wallets-error">
            <FailureText failure={form.error} field="send-error" />
          </div>
        )}
        {form.liveText && (
          <p className="wallets-muted" role="status" data-field="send-live">
            {form.liveText}
          </p>
        )}
        {form.success && <p className="wallets-success" data-field="send-success">{form.success}</p>}
        <UnrecordedList {...unrecorded} />
        <button type="button" className="wallets-wide-button is-primary" disabled={disabled} onClick={() => void form.send()}>
          {form.sending ? 'Signing...' : '📤 Sign with Wallet'}
        </button>
        <p className="wallets-muted wallets-small">Your connected wallet signs the transaction. No private keys needed.</p>
      </div>
    </Collapsible>
  );
}
