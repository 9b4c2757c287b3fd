// Checked by tsc with the rest of the page, never run: each line under a `@ts-expect-error` must
// fail to compile, or tsc fails on the unused directive. It shows that a screen cannot take a
// handed-on answer's member for a value of its type without going through what the reader gave.
import { command, type Answer } from './commands';
import type { SweepWalletResponse, WalletInfoResponse } from './generated/commands';
import { isUnread } from './readers';

export async function refusedReads(userId: string, velmId: string, password: string): Promise<number[]> {
  const swept = await command('sweep_velm_wallet', { userId, velmId, sweepAddress: 'bitcoincash:q', password });
  const wallet = await command('get_wallet_info', { userId, velmId, password });
  const out: number[] = [];

  // @ts-expect-error an amount that did not read is no number
  out.push(swept.swept_sats);
  // @ts-expect-error a default put in place of what did not read is still refused
  out.push(swept.swept_sats ?? 0);
  // @ts-expect-error nor is a balance
  out.push(wallet.balance_sats ?? 0);
  // @ts-expect-error the raw record's type is not what the call gives
  const raw: SweepWalletResponse = swept;
  // @ts-expect-error nor can the read answer be passed off as the raw one
  const info: WalletInfoResponse = wallet;
  void raw;
  void info;

  // One level down and more the same: a history entry's amount, a pending spend's amount.
  const history = await command('get_wallet_transactions', { userId, velmId, password, limit: 20, offset: 0 });
  // @ts-expect-error a nested amount that did not read is no number
  out.push(history.transactions?.[0]?.amount ?? 0);
  // @ts-expect-error nor is a pending spend's amount
  out.push(wallet.pending_transactions?.[0]?.total_amount ?? 0);
  // @ts-expect-error a true-or-false that did not read is no boolean, so it is never taken for false
  const confirmed: boolean | null | undefined = history.transactions?.[0]?.is_confirmed;
  void confirmed;

  // What compiles: the member once the reader's verdict is looked at.
  const sats: Answer<'sweep_velm_wallet'>['swept_sats'] = swept.swept_sats;
  if (typeof sats === 'number' && !isUnread(sats)) out.push(sats);
  return out;
}
