// The owner's approval of a spend the velm proposed: prepared by the backend, co-signed in the
// owner's wallet (the wallet service compares what was signed with what was prepared and
// broadcasts it), then recorded in the wallet's history.
import { lostAnswer, plainFailure, isLostAnswer, WALLET_HISTORY, type Failure } from '../../common/failure';
import { command } from '../../shell/commands';
import type { WaitingSpend as PendingSpend } from '../walletInfo';
import type { SigningResult } from '../walletConnectService';

/** One spend waiting for the owner, as get_wallet_info lists it and its reader read it. */
export type { WaitingSpend as PendingSpend } from '../walletInfo';

export interface ApprovalAuth {
  userId: string;
  velmId: string;
  password: string;
}

/**
 * The spends approved in this run. The broadcast record cannot name the spend it settled, so the
 * backend may still list one for a while: it is not offered a second time.
 */
const approvedThisRun = new Set<string>();
const key = (velmId: string, txId: string) => `${velmId}\u0000${txId}`;
export const wasApproved = (velmId: string, txId: string) => approvedThisRun.has(key(velmId, txId));
export function forgetApprovals(): void {
  approvedThisRun.clear();
}

/**
 * The approval is on the network, but the backend ended while it entered it in the history: that
 * entry may or may not have been written.
 */
export class RecordLost extends Error {
  constructor(readonly failure: Failure) {
    super(failure.sentence);
  }
}

/** A failure as the pending box shows it. */
export function approvalFailure(failure: unknown): Failure {
  if (failure instanceof RecordLost) return failure.failure;
  return plainFailure(approvalFailureText(failure));
}

/** A failure as the pending box shows it, as one text. */
export function approvalFailureText(failure: unknown): string {
  if (failure instanceof RecordLost) return failure.message;
  const message = failure instanceof Error ? failure.message : 'Approval failed';
  if (message.includes('rejected')) return 'Rejected by wallet';
  return message.length > 60 ? `${message.slice(0, 60)}...` : message;
}

/** A refused preparation, shown as such and nothing signed. */
export class PreparationRefused extends Error {}

/**
 * Runs the approval of one spend with the owner's session. Resolves when the broadcast is
 * recorded; throws with the text to show otherwise.
 */
export async function approveSpend(
  spend: PendingSpend,
  auth: ApprovalAuth,
  session: { topic: string; address: string },
  sign: (topic: string, wcTransaction: string) => Promise<SigningResult>,
): Promise<void> {
  if (wasApproved(auth.velmId, spend.tx_id)) return;
  // The history entry of an approval needs the amount: a spend whose amount did not read is not approved.
  const amount = spend.total_amount;
  if (typeof amount !== 'number' || !Number.isSafeInteger(amount) || amount < 0) {
    throw new PreparationRefused("the spend's amount could not be read; look at the wallet's pending spends again");
  }
  const prepared = await command('prepare_approve_tx_wc', {
    userId: auth.userId,
    velmId: auth.velmId,
    txId: spend.tx_id,
    ownerAddress: session.address,
    password: auth.password,
  });
  if (!prepared?.success || !prepared.wc_transaction) {
    throw new PreparationRefused(prepared?.error || 'Failed to prepare approval');
  }
  const signed = await sign(session.topic, prepared.wc_transaction);
  // On the network from here on: never offered again in this run, whatever follows.
  approvedThisRun.add(key(auth.velmId, spend.tx_id));
  try {
    await command('record_wallet_broadcast', {
      userId: auth.userId,
      velmId: auth.velmId,
      txid: signed.signedTransactionHash,
      toAddress: spend.outputs?.[0]?.address ?? '',
      amount,
      memo: spend.memo || 'Approved transaction',
      password: auth.password,
    });
  } catch (failure) {
    if (!isLostAnswer(failure)) throw failure;
    throw new RecordLost(
      lostAnswer(`The approval was sent (txid ${signed.signedTransactionHash.slice(0, 16)}...); recording it`, WALLET_HISTORY, failure),
    );
  }
}
