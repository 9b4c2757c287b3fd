import type { ContextWallet } from '../../../shell/generated/commands';
import { Field } from './parts';
import { num, text } from './values';

const bch = (sats: unknown): number => num(sats) / 100000000;

export function FinancialView({ data }: { data?: ContextWallet }) {
  const txs = data?.recent_transactions ?? [];
  return (
    <div className="financial">
      <Field label="P2SH Address:">{text(data?.p2sh_address)}</Field>
      <Field label="Balance:">{bch(data?.balance_sats)} BCH</Field>
      {txs.length > 0 && (
        <>
          <div className="section-sub">Recent Transactions:</div>
          <ul className="tx-list">
            {txs.map((tx, i) => {
              const received = tx.type === 'received';
              const amount = `${Math.abs(bch(tx.amount_sats))} BCH`;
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
