// The pieces of the Wallets tab's wallet view: collapsible sections, the pending box, the balance
// card, the address's QR code and the contract's details.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import type { Failure } from '../../common/failure';
import { FailureText } from '../../common/FailureText';
import type { Velm } from '../../shell/generated/commands';
import { qrMatrixAt, type QrMatrix } from '../qr';
import type { PendingSpend } from '../security/approval';
import type { SpendOffer } from '../security/approvalMarks';
import { formatBch, formatSats } from './amount';
import { useProgramClosing } from '../../shell/ClosingStore';
import { useSpendFocus } from '../spendFocus';

/** How a field shows whose value could not be read. */
export const UNKNOWN = 'unknown';

export function Collapsible({
  icon,
  title,
  section,
  note = null,
  children,
}: {
  icon: string;
  title: string;
  section: string;
  /** Told below the title while the section is closed (what its body would say first). */
  note?: ReactNode;
  children: ReactNode;
}) {
  const [open, setOpen] = useState(false);
  // An opened section is brought into view (below the fold it would seem not to have opened); one
  // taller than the view shows from its title.
  const box = useRef<HTMLElement>(null);
  useEffect(() => {
    if (open) box.current?.scrollIntoView?.({ block: 'nearest' });
  }, [open]);
  return (
    <section ref={box} className="wallets-section glass-card" data-section={section}>
      <button type="button" className="wallets-section-title" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span>
          {icon} {title}
        </span>
        <span className={`wallets-chevron${open ? ' is-open' : ''}`}>▼</span>
      </button>
      {open ? <div className="wallets-section-body">{children}</div> : note}
    </section>
  );
}

export function VelmAvatar({ velm }: { velm: Velm }) {
  const color = velm.favorite_color || '#00bcd4';
  const [failed, setFailed] = useState<string | null>(null);
  const src = velm.avatar_url ?? '';
  const style = { borderColor: color, boxShadow: `0 0 16px ${color}80` };
  if (src && failed !== src) {
    return <img className="wallets-avatar" style={style} src={src} alt={`${velm.name} avatar`} onError={() => setFailed(src)} />;
  }
  return (
    <div className="wallets-avatar is-letter" style={{ ...style, background: `${color}40`, color }}>
      {velm.name.charAt(0).toUpperCase()}
    </div>
  );
}

export function AddressQr({ address }: { address: string }) {
  const [matrix, setMatrix] = useState<QrMatrix | null>(null);
  useEffect(() => {
    let live = true;
    qrMatrixAt(address, 'M').then(
      (m) => live && setMatrix(m),
      () => live && setMatrix(null),
    );
    return () => {
      live = false;
    };
  }, [address]);
  if (!matrix) return <div className="wallets-qr-placeholder" style={{ width: 120, height: 120 }} />;
  const path: string[] = [];
  matrix.dark.forEach((on, i) => {
    if (on) path.push(`M${i % matrix.size} ${Math.floor(i / matrix.size)}h1v1h-1z`);
  });
  return (
    <svg
      className="wallets-qr"
      width={120}
      height={120}
      viewBox={`0 0 ${matrix.size} ${matrix.size}`}
      shapeRendering="crispEdges"
      role="img"
      aria-label="Wallet address QR code"
      data-level={matrix.level}
    >
      <rect width={matrix.size} height={matrix.size} fill="#fff" />
      <path d={path.join('')} fill="#000" />
    </svg>
  );
}

export interface PendingBoxProps {
  pending: PendingSpend[];
  error: Failure | null;
  /** The last approval's or rejection's outcome, when it was done. */
  done?: string | null;
  /** The approved spends on the network whose record is still to be written. */
  unrecorded?: ReactNode;
  approving: string | null;
  rejecting: string | null;
  connected: boolean;
  /** How each listed spend is offered, by its approval mark (approvalMarks.ts); all offered when absent. */
  offerOf?: (pendingId: string) => SpendOffer;
  onApprove: (spend: PendingSpend) => void;
  onReject: (spend: PendingSpend) => void;
  /** A spend sent (or maybe sent) that the velm still lists, dismissed from the list. */
  onDismissSent?: (spend: PendingSpend) => void;
}

const OFFERED: SpendOffer = { kind: 'offered' };

/** The line that says, in view, why the pending spends' "📱 Connect" cannot be pressed yet. */
const CONNECT_REASON = 'wallets-connect-reason';

export function PendingBox({
  pending,
  error,
  done = null,
  unrecorded = null,
  approving,
  rejecting,
  connected,
  offerOf = () => OFFERED,
  onApprove,
  onReject,
  onDismissSent,
}: PendingBoxProps) {
  const closing = useProgramClosing();
  const others = pending.length - 2;
  const box = useRef<HTMLDivElement>(null);
  useSpendFocus(box);
  return (
    <div className="wallets-pending glass-card" data-section="pending" ref={box} tabIndex={-1}>
      {pending.length > 0 && <div className="wallets-pending-title">⏳ {pending.length} Pending</div>}
      {error && (
        <div className="wallets-pending-error" data-spend-outcome tabIndex={-1}>
          <FailureText failure={error} field="pending-error" />
        </div>
      )}
      {done && (
        <p className="wallets-success" role="status" data-field="pending-done" data-spend-outcome tabIndex={-1}>
          {done}
        </p>
      )}
      {unrecorded}
      {!connected && pending.some((spend) => offerOf(spend.tx_id).kind === 'offered') && (
        <p className="wallets-muted" id={CONNECT_REASON} data-field="connect-reason">
          Connect the wallet that owns this velm to approve a spend.
        </p>
      )}
      {pending.slice(0, 2).map((spend) => {
        const offer = offerOf(spend.tx_id);
        const busy = approving === spend.tx_id || rejecting === spend.tx_id || offer.kind === 'approving';
        // Reject is offered also while an approval is under way elsewhere (it may still finish).
        const rejectHeld = approving === spend.tx_id || rejecting === spend.tx_id;
        const to = spend.outputs?.[0]?.address ?? '';
        // The history entry of an approval needs the amount: a spend whose amount is unknown is
        // not approved from here.
        const amountKnown = typeof spend.total_amount === 'number';
        return (
          <div className="wallets-pending-row" key={spend.tx_id} data-tx-id={spend.tx_id} data-offer={offer.kind}>
            <span className="wallets-pending-amount">
              {typeof spend.total_amount === 'number' ? formatBch(spend.total_amount) : UNKNOWN} BCH → {to.slice(0, 15)}...
            </span>
            {offer.kind === 'offered' ? (
              <button
                type="button"
                className="wallets-small-button"
                disabled={busy || !connected || !amountKnown || closing}
                title={
                  !connected ? 'Connect the wallet that owns this velm' : amountKnown ? undefined : 'The amount of this spend could not be read'
                }
                aria-describedby={connected ? undefined : CONNECT_REASON}
                onClick={() => onApprove(spend)}
              >
                {approving === spend.tx_id ? '...' : connected ? '📱 Approve' : '📱 Connect'}
              </button>
            ) : (
              'text' in offer && (
                <span className="wallets-pending-state" role="status" data-field="approval-state">
                  {offer.text}
                </span>
              )
            )}
            {(offer.kind === 'sent' || offer.kind === 'maybe') && onDismissSent && (
              <button type="button" className="wallets-small-button" disabled={closing} onClick={() => onDismissSent(spend)}>
                Dismiss
              </button>
            )}
            <button
              type="button"
              className="wallets-small-button"
              disabled={rejectHeld || closing}
              aria-label="Reject"
              title="Reject"
              onClick={() => onReject(spend)}
            >
              {rejecting === spend.tx_id ? '...' : '✕'}
            </button>
          </div>
        );
      })}
      {others > 0 && <div className="wallets-muted">+{others} more below</div>}
    </div>
  );
}

export interface BalanceCardProps {
  color: string;
  loading: boolean;
  loadError: string | null;
  refreshError: string | null;
  /** Null before the info is loaded and when its balance could not be read (then `unreadable` says so). */
  balanceSats: number | null;
  /** What of the loaded info could not be read. */
  unreadable: Failure | null;
  address: string;
  copied: boolean;
  onCopy: () => void;
}

export function BalanceCard({
  color,
  loading,
  loadError,
  refreshError,
  balanceSats,
  unreadable,
  address,
  copied,
  onCopy,
}: BalanceCardProps) {
  const known = balanceSats !== null || !unreadable;
  return (
    <div className="wallets-balance glass-card" style={{ background: `linear-gradient(135deg, ${color}26, ${color}0d)`, borderColor: `${color}55` }}>
      <div className="wallets-balance-label">Velm Wallet</div>
      {loading ? (
        <div className="wallets-muted" data-field="balance">Loading...</div>
      ) : loadError ? (
        <div className="wallets-error" data-field="balance">{loadError}</div>
      ) : (
        <div data-field="balance">
          <div className="wallets-balance-bch" style={{ color }}>
            {known ? formatBch(balanceSats ?? 0) : UNKNOWN}
          </div>
          <div className="wallets-balance-unit">BCH</div>
          <div className="wallets-muted">{known ? formatSats(balanceSats ?? 0) : UNKNOWN} sats</div>
          {refreshError && <div className="wallets-error wallets-refresh-error">{refreshError}</div>}
        </div>
      )}
      {!loading && !loadError && unreadable && (
        <div className="wallets-error wallets-unreadable" role="status">
          <FailureText failure={unreadable} field="unreadable" />
        </div>
      )}
      <div className="wallets-address-line">
        <code className="wallets-address">{address}</code>
        <button type="button" className="wallets-icon-button" title="Copy address" onClick={onCopy}>
          {copied ? '✓' : '📋'}
        </button>
      </div>
    </div>
  );
}

export function DetailsSection({ ownerPubkey, velmPubkey }: { ownerPubkey: string | null; velmPubkey: string | null }) {
  return (
    <Collapsible icon="ℹ️" title="Wallet Details" section="details">
      <dl className="wallets-details">
        <dt>Type:</dt>
        <dd>CashScript Contract (P2SH32)</dd>
        <dt>Spending Paths:</dt>
        <dd>Owner-only or Velm+Owner</dd>
        <dt>Owner Pubkey:</dt>
        <dd>
          <code>{ownerPubkey ?? UNKNOWN}</code>
        </dd>
        <dt>Velm Pubkey:</dt>
        <dd>
          <code>{velmPubkey ?? UNKNOWN}</code>
        </dd>
      </dl>
      <p className="wallets-note">
        <strong>Security Note:</strong> The Velm cannot spend funds without your wallet approval. You can withdraw funds at
        any time by signing with your connected wallet.
      </p>
    </Collapsible>
  );
}
