// The Wallets tab's "Transaction History" card: a velm wallet's history, the last received first,
// a few rows at a time, each marked by kind and confirmation depth.
import { errorText, shellOpen } from '../../shell/bridge';
import { isUnread } from '../../shell/readers';
import type { HistoryEntry } from '../../shell/WalletStore';
import { formatBch, formatSats } from '../tab/amount';
import { confirmationBadge, entryKind, webLink } from './kinds';
import { useWalletHistory } from './useWalletHistory';

/** The entry's time: milliseconds since 1970, or a date text. */
function formatTime(timestamp: HistoryEntry['timestamp']): string {
  if (timestamp === null || timestamp === undefined || timestamp === '') return '';
  const date = new Date(timestamp as number | string);
  return Number.isNaN(date.getTime()) ? String(timestamp) : date.toLocaleString();
}

function ExplorerAnchor({ url }: { url: string | null | undefined }) {
  const link = webLink(url);
  // Only a web address opens; anything else is shown as the text it is.
  if (!link) return url ? <span className="wallet-history-link-text">{url}</span> : null;
  return (
    <a
      className="wallet-history-link"
      href={link}
      target="_blank"
      rel="noopener noreferrer"
      onClick={(event) => {
        event.preventDefault();
        shellOpen(link).catch((e: unknown) => console.error('Failed to open URL:', errorText(e)));
      }}
    >
      View on Explorer →
    </a>
  );
}

export function HistoryRow({ entry }: { entry: HistoryEntry }) {
  const kind = entryKind(entry.tx_type);
  const badge = confirmationBadge(entry);
  // An amount or fee that did not read (or an amount not given) is shown as unknown, never as 0.
  const amount = typeof entry.amount === 'number' ? entry.amount : null;
  const received = amount !== null ? amount > 0 : entry.tx_type === 'deposit';
  const fee = entry.fee;
  const amountWhy = isUnread(entry.amount) ? entry.amount.reason : 'no amount given';
  const name = entry.counterparty_velm_name;
  const address = entry.counterparty;
  return (
    <li className="wallet-history-row" style={{ borderLeftColor: kind.color }} data-txid={entry.txid}>
      <div className="wallet-history-main">
        <div className="wallet-history-head">
          <span className="wallet-history-kind" style={{ color: kind.color }}>
            {kind.icon} {kind.label}
          </span>
          <span
            className={`wallet-history-badge${badge.pulsing ? ' is-pulsing' : ''}`}
            style={{ color: badge.color, background: badge.background, borderColor: badge.border }}
            data-badge={badge.label}
          >
            {badge.icon} {badge.label}
          </span>
        </div>
        {(name || address) && (
          <div className="wallet-history-party">
            {received ? 'From: ' : 'To: '}
            {name ? <span className="wallet-history-velm">{name}</span> : <span className="as-typed">{address}</span>}
            {name && address && <span className="wallet-history-address as-typed">({address.slice(0, 20)}...)</span>}
          </div>
        )}
        {entry.memo && <div className="wallet-history-memo">&quot;{entry.memo}&quot;</div>}
        <div className="wallet-history-time">{formatTime(entry.timestamp)}</div>
      </div>
      <div className="wallet-history-amounts">
        {amount === null ? (
          <div className="wallet-history-amount is-unknown" title={amountWhy}>
            Amount unknown
          </div>
        ) : (
          <>
            <div className="wallet-history-amount" style={{ color: received ? '#22c55e' : '#ef4444' }}>
              {received ? '+' : '-'}
              {formatBch(amount)} BCH
            </div>
            <div className="wallet-history-sats">{formatSats(amount)} sats</div>
          </>
        )}
        {typeof fee === 'number' && fee > 0 && <div className="wallet-history-fee">Fee: {fee} sats</div>}
        {isUnread(fee) && (
          <div className="wallet-history-fee" title={fee.reason}>
            Fee: unknown
          </div>
        )}
      </div>
      <div className="wallet-history-foot">
        <code className="wallet-history-txid">{entry.txid}</code>
        <ExplorerAnchor url={entry.explorer_url} />
      </div>
    </li>
  );
}

export function WalletHistoryPanel({ velmId }: { velmId: string }) {
  const h = useWalletHistory(velmId);
  return (
    <section className="wallets-section glass-card wallet-history" data-section="history">
      <button type="button" className="wallets-section-title" aria-expanded={h.expanded} onClick={h.toggle}>
        <span>
          📜 Transaction History{h.total > 0 && <span className="wallet-history-count"> ({h.total} transactions)</span>}
        </span>
        <span className={`wallets-chevron${h.expanded ? ' is-open' : ''}`}>▼</span>
      </button>
      {h.expanded && (
        <div className="wallets-section-body">
          <div className="wallet-history-tools">
            {h.unsettled && (
              <span className="wallet-history-auto">
                <span className="wallet-history-dot" aria-hidden="true" /> Auto-refreshing
              </span>
            )}
            {h.remaining > 0 && (
              <button type="button" className="wallets-small-button" onClick={h.showAll}>
                Show All
              </button>
            )}
            <button type="button" className="wallets-small-button" disabled={h.loading} onClick={() => void h.refresh()}>
              {h.loading ? 'Loading...' : 'Refresh'}
            </button>
          </div>
          {h.error && <div className="wallets-error-box">{h.error}</div>}
          {h.loading && h.heldCount === 0 && <p className="wallets-muted">Loading transaction history...</p>}
          {!h.loading && h.heldCount === 0 && !h.error && (
            <div className="wallet-history-empty">
              <div aria-hidden="true">📭</div>
              <div>No transactions yet</div>
              <div className="wallets-muted">Send BCH to your wallet address to get started</div>
            </div>
          )}
          {h.rows.length > 0 && (
            <ul className="wallet-history-list">
              {h.rows.map((entry, i) => (
                <HistoryRow key={`${entry.txid}-${i}`} entry={entry} />
              ))}
            </ul>
          )}
          {h.remaining > 0 ? (
            <button type="button" className="wallets-wide-button" onClick={h.showMore}>
              Show More ({h.remaining} remaining)
            </button>
          ) : (
            h.hasMore &&
            h.heldCount > 0 && (
              <button type="button" className="wallets-wide-button" disabled={h.loadingMore} onClick={() => void h.loadMore()}>
                {h.loadingMore ? 'Loading...' : 'Load More from Server'}
              </button>
            )
          )}
        </div>
      )}
    </section>
  );
}
