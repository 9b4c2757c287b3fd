import type { ContextWallet } from '../../../shell/generated/commands';
import { Field } from './parts';
import { num, text } from './values';

const bch = (sats: unknown): number => num(sats) / 100000000;

/** `unknown`: the members whose value could not be read, shown as unknown rather than as 0. */
export function FinancialView({ data, unknown }: { data?: ContextWallet; unknown?: ReadonlySet<string> }) {
  const txs = data?.recent_transactions ?? [];
  return (
    <div className="financial">
      <Field label="P2SH Address:">{text(data?.p2sh_address)}</Field>
      <Field label="Balance:">{unknown?.has('balance_sats') ? 'unknown' : `${bch(data?.balance_sats)} BCH`}</Field>
      {txs.length > 0 && (
        <>
          <div className="section-sub">Recent Transactions:</div>
          <ul className="tx-list">
            {txs.map((tx, i) => {
              const received = tx.type === 'received';
              const amount = unknown?.has(`recent_transactions[${i}].amount_sats`) ? 'unknown' : `${Math.abs(bch(tx.amount_sats))} BCH`;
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
