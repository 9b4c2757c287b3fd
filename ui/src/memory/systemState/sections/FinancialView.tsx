import type { ContextWallet } from '../../../shell/generated/commands';
import { isUnread, type Known } from '../../../shell/readers';
import { Field } from './parts';
import { text, type ReadNumber } from './values';

/** Satoshis as BCH; "unknown" for an amount that did not read or is not given. */
const bch = (sats: ReadNumber): string => (typeof sats === 'number' && Number.isFinite(sats) ? `${Math.abs(sats) / 100000000} BCH` : 'unknown');

/** `unknown`: the members whose value could not be read, shown as unknown rather than as 0. */
export function FinancialView({ data, unknown }: { data?: Known<ContextWallet>; unknown?: ReadonlySet<string> }) {
  const txs = data?.recent_transactions ?? [];
  return (
    <div className="financial">
      <Field label="P2SH Address:">{text(data?.p2sh_address)}</Field>
      <Field label="Balance:">{unknown?.has('balance_sats') || isUnread(data?.balance_sats) ? 'unknown' : data?.balance_sats === undefined || data?.balance_sats === null ? '0 BCH' : bch(data.balance_sats)}</Field>
      {txs.length > 0 && (
        <>
          <div className="section-sub">Recent Transactions:</div>
          <ul className="tx-list">
            {txs.map((tx, i) => {
              const received = tx.type === 'received';
              const amount = unknown?.has(`recent_transactions[${i}].amount_sats`) ? 'unknown' : bch(tx.amount_sats);
              return (
                <li key={i} className={received ? 'tone-green' : 'tone-red'}>
                  <span>{received ? '↓ Received' : '↑ Sent'}</span>{' '}
                  <span>
                    {received ? '+' : '-'}
                    {amount}
                  </span>
                </li>
              );
            })}
          </ul>
        </>
      )}
    </div>
  );
}
