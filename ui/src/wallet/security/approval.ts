// The owner's approval of a spend the velm proposed: marked in the shell's own record first
// (approvalMarks.ts), prepared by the backend, co-signed in the owner's wallet (the wallet service
// compares what was signed with what was prepared and broadcasts it), then recorded in the
// wallet's history. The mark stands from the press of Approve on, in every view, window and later
// run; it is removed only when the approval ends without sending anything. Before the signed
// transaction is handed to any server the mark keeps its id ("broadcasting"): from then on every
// failure leaves the spend "may have been sent", never offered again, until a server's definite
// refusal of that transaction proves it was not. Once sent, its transaction id stays beside it for
// good. From the broadcast on, the spend is also kept in the unfinished-broadcast records until its
// record is written (unrecordedSpends.ts): a refused or lost record is offered again.
import { ANSWER_UNREADABLE, failureAsText, failureWith, isLostAnswer, lostAnswer, plainFailure, WALLET_HISTORY, type Failure } from '../../common/failure';
import { errorText } from '../../shell/bridge';
import { command, isUnsureAnswer } from '../../shell/commands';
import { unreadableText } from '../../shell/readers';
import type { WaitingSpend as PendingSpend } from '../walletInfo';
import { formatBch } from '../tab/amount';
import { approvalKept, keepSpend, recordSpend } from '../unrecordedSpends';
import { broadcastFailure, isBroadcastFailure, MAYBE_SENT } from '../broadcastFailure';
import { advanceMark, beginMark, checkTxText, dropMark, isLive, setLive, type SpendApproval } from './approvalMarks';
import type { BeforeBroadcast, SigningResult } from '../walletConnectService';

/** One spend waiting for the owner, as get_wallet_info lists it and its reader read it. */
export type { WaitingSpend as PendingSpend } from '../walletInfo';

export interface ApprovalAuth {
  userId: string;
  velmId: string;
  password: string;
}

/**
 * The spends approved in this run. The broadcast record cannot name the spend it settled, so the
 * backend may still list one for a while: it is not offered a second time. One whose record is
 * still to be written is kept across runs as well (`approvalKept`).
 */
const approvedThisRun = new Set<string>();
const key = (velmId: string, txId: string) => `${velmId}\u0000${txId}`;
export const wasApproved = (velmId: string, txId: string) => approvedThisRun.has(key(velmId, txId));
export function forgetApprovals(): void {
  approvedThisRun.clear();
}

/** Whether the spend went out already (in this run, or kept to be recorded): never approved again. */
export const wentOut = (userId: string, velmId: string, txId: string, records?: Parameters<typeof approvalKept>[3]) =>
  wasApproved(velmId, txId) || approvalKept(userId, velmId, txId, records);

/**
 * Whether the spend's row gives way to its reminder to record it: kept to be recorded. A spend that
 * went out otherwise (recorded, or its reminder dismissed) stays listed as sent while the velm
 * lists it.
 */
export const recordOffered = (userId: string, velmId: string, txId: string, records?: Parameters<typeof approvalKept>[3]) =>
  approvalKept(userId, velmId, txId, records);

/**
 * The approval is on the network, but its record in the history was refused or its answer lost:
 * the spend is kept and offered for recording, with the reason.
 */
export class RecordNotWritten extends Error {
  constructor(readonly txid: string) {
    super(`The approval was sent (txid ${txid.slice(0, 16)}...), but it is not yet recorded in the wallet's history`);
  }
}

/** The longest reason the pending box's line shows whole; a longer one is cut at a word. */
const VISIBLE_REASON = 60;

/** `text` cut at the last word that ends within `limit` characters (a long first word is cut). */
function cutAtWord(text: string, limit: number): string {
  if (text.length <= limit) return text;
  const head = text.slice(0, limit + 1);
  const at = head.search(/\s\S*$/);
  const cut = (at > 0 ? head.slice(0, at) : text.slice(0, limit)).replace(/[\s,;:.-]+$/, '');
  return `${cut}…`;
}

/**
 * A failure as the pending box shows it: a long reason's line cut at a word, the whole reason
 * under Details.
 */
export function approvalFailure(failure: unknown): Failure {
  if (failure instanceof RecordNotWritten) return plainFailure(`${failure.message}: Retry Recording in the velm's wallet (Wallets tab).`);
  if (failure instanceof MaybeSent) return { sentence: failure.message, details: failure.details };
  // Not sent for sure: the route's own words (a reason of the network's is no wallet's rejection).
  if (isBroadcastFailure(failure)) return broadcastFailure(failure);
  const message = failure instanceof Error ? failure.message : 'Approval failed';
  if (message.includes('rejected')) return plainFailure('Rejected by wallet');
  const line = cutAtWord(message, VISIBLE_REASON);
  return line === message ? plainFailure(message) : { sentence: line, details: message };
}

/** A failure as the pending box shows it, as one text (the whole reason after "Details:"). */
export function approvalFailureText(failure: unknown): string {
  return failureAsText(approvalFailure(failure));
}

/**
 * A rejection that failed, as the pending box shows it. One whose answer could not be read, or never
 * came, may have been carried out: it says so and where to look. Any other failure is "Reject failed"
 * with its plain reason.
 */
export function rejectionFailure(failure: unknown): Failure {
  if (isUnsureAnswer(failure)) {
    return {
      sentence: `The spend may have been rejected: ${ANSWER_UNREADABLE}. Look at the velm's pending spends (a rejected spend is no longer listed) before trying again.`,
      details: failure.problems.map(unreadableText).join('; '),
    };
  }
  if (isLostAnswer(failure)) return lostAnswer('The rejection', `the velm's pending spends and ${WALLET_HISTORY}`, failure);
  return failureWith(REJECT_FAILED, failure);
}

export const REJECT_FAILED = 'Reject failed';

/** A spend as an outcome line names it: its amount and where it goes. */
function spendText(spend: PendingSpend): string {
  const amount = typeof spend.total_amount === 'number' ? `${formatBch(spend.total_amount)} BCH` : 'the spend';
  const to = spend.outputs?.[0]?.address;
  return typeof to === 'string' && to ? `${amount} to ${to}` : amount;
}

export const approvedText = (spend: PendingSpend, txid: string) =>
  `✓ Approved and sent ${spendText(spend)} (txid ${txid.slice(0, 16)}...); it is in the wallet's history.`;
/**
 * What a rejection that succeeded did. The velm's pending entry is gone; a spend that went out, or
 * may have, is not called back by it.
 */
export function rejectedText(spend: PendingSpend, mark: SpendApproval | null = null): string {
  if (mark?.stage === 'sent') {
    return `✓ Rejected ${spendText(spend)}: the velm's pending entry is removed; the transaction was sent already (txid ${mark.txid ?? ''}) and stays on the network.`;
  }
  if (mark && (mark.stage === 'broadcasting' || (mark.stage === 'signing' && mark.earlier_run))) {
    return `✓ Rejected ${spendText(spend)}: the velm's pending entry is removed; the transaction may still be on the network (${checkTxText(mark.txid ?? '')}).`;
  }
  if (mark && (mark.stage === 'preparing' || mark.stage === 'signing') && !mark.earlier_run) {
    return `✓ Rejected ${spendText(spend)}: the velm's pending entry is removed; the approval under way elsewhere may still finish and send it (${checkTxText('')}).`;
  }
  return `✓ Rejected ${spendText(spend)}: nothing was sent.`;
}

/**
 * The signed transaction may have reached a server (handed over with no answer, or a refusal that
 * does not rule it out): the mark keeps it as maybe sent, and it is never offered again.
 */
export class MaybeSent extends Error {
  readonly details: string | null;
  constructor(
    readonly txid: string,
    reason: string,
    details: string | null = null,
  ) {
    super(`${MAYBE_SENT} (${reason}). It is not offered for approval again; ${checkTxText(txid)}.`);
    this.details = details;
  }
}

/** A refused preparation, shown as such and nothing signed. */
export class PreparationRefused extends Error {}

/** The spend is being approved already (here, in another view or window) or was sent: nothing was begun. */
export class AlreadyApproving extends Error {
  constructor() {
    super('This spend is being approved already, or was sent: it is not approved again.');
  }
}

/** What an approval that went out did: its transaction. */
export interface ApprovalDone {
  txid: string;
}

/**
 * Runs the approval of one spend with the owner's session. Resolves when the broadcast is
 * recorded (null when it had gone out already); throws with the text to show otherwise
 * (RecordNotWritten once it is on the network, AlreadyApproving when a mark stands for it).
 */
export async function approveSpend(
  spend: PendingSpend,
  auth: ApprovalAuth,
  session: { topic: string; address: string },
  sign: (topic: string, wcTransaction: string, beforeBroadcast?: BeforeBroadcast) => Promise<SigningResult>,
  velmName = '',
): Promise<ApprovalDone | null> {
  if (wentOut(auth.userId, auth.velmId, spend.tx_id)) return null;
  // The history entry of an approval needs the amount: a spend whose amount did not read is not approved.
  const amount = spend.total_amount;
  if (typeof amount !== 'number' || !Number.isSafeInteger(amount) || amount < 0) {
    throw new PreparationRefused("the spend's amount could not be read; look at the wallet's pending spends again");
  }
  // One approval of a spend in this page, also between two clicks of one frame (before any await).
  if (isLive(auth.velmId, spend.tx_id)) throw new AlreadyApproving();
  setLive(auth.velmId, spend.tx_id, 'preparing');
  const mark = { userId: auth.userId, velmId: auth.velmId };
  try {
    // The lasting guard, in the shell's record, before anything is prepared.
    let begun: boolean;
    try {
      begun = await beginMark(mark, spend.tx_id, amount);
    } catch (failure) {
      throw new PreparationRefused(`Not approved: ${errorText(failure)}`);
    }
    if (!begun) throw new AlreadyApproving();
    let signed: SigningResult;
    // The signed transaction's id, once its mark says it may be handed to a server.
    const handedOver: { txid: string | null } = { txid: null };
    const beforeBroadcast: BeforeBroadcast = async (txid) => {
      try {
        await advanceMark(mark, spend.tx_id, 'broadcasting', txid);
      } catch (failure) {
        throw new PreparationRefused(`Not approved, nothing was sent: ${errorText(failure)}`);
      }
      handedOver.txid = txid;
      setLive(auth.velmId, spend.tx_id, 'broadcasting');
    };
    try {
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
      // Marked before the wallet is asked: a run that ends while it signs leaves the spend never offered again.
      try {
        await advanceMark(mark, spend.tx_id, 'signing');
      } catch (failure) {
        throw new PreparationRefused(`Not approved, nothing was signed: ${errorText(failure)}`);
      }
      setLive(auth.velmId, spend.tx_id, 'signing');
      signed = await sign(session.topic, prepared.wc_transaction, beforeBroadcast);
    } catch (failure) {
      const handed = handedOver.txid;
      // A wallet that broadcasts itself failed once asked: it may have sent a transaction whose id is not known.
      const unknownId = handed === null && isBroadcastFailure(failure) && !failure.notSent && !failure.txid;
      const txid: string | null = handed ?? (isBroadcastFailure(failure) && (failure.txid || unknownId) ? failure.txid : null);
      if (txid === null) {
        // Nothing was handed to any server: the spend may be approved again.
        await dropMark(mark, spend.tx_id);
        throw failure;
      }
      if (isBroadcastFailure(failure) && failure.notSent) {
        // No server was handed it, or one refused that very transaction: not sent, offered again.
        if (handed === null) await dropMark(mark, spend.tx_id);
        else {
          try {
            await advanceMark(mark, spend.tx_id, 'unsent', txid);
          } catch (e) {
            console.error('Clearing the refused approval in the approvals record failed:', errorText(e));
          }
        }
        throw failure;
      }
      // It may be on the network: never offered again, in this run whatever the record does.
      approvedThisRun.add(key(auth.velmId, spend.tx_id));
      if (handed === null) {
        try {
          await advanceMark(mark, spend.tx_id, 'broadcasting', txid || undefined);
        } catch (e) {
          console.error('Keeping the approval that may have been sent failed:', errorText(e));
        }
      }
      const reason = isBroadcastFailure(failure) ? failure.reason : errorText(failure);
      throw new MaybeSent(txid, reason, isBroadcastFailure(failure) ? failure.diagnostics : null);
    }
    // On the network from here on: never offered again, whatever follows; kept until it is recorded.
    approvedThisRun.add(key(auth.velmId, spend.tx_id));
    setLive(auth.velmId, spend.tx_id, 'recording');
    const txid = signed.signedTransactionHash;
    try {
      await advanceMark(mark, spend.tx_id, 'sent', txid);
    } catch (failure) {
      // The mark stands at "broadcasting": the spend is still never offered again.
      console.error('Keeping the sent approval in the approvals record failed:', errorText(failure));
    }
    const to = spend.outputs?.[0]?.address;
    const kept = {
      kind: 'spend' as const,
      userId: auth.userId,
      velmId: auth.velmId,
      name: velmName,
      txid,
      toAddress: typeof to === 'string' ? to : '',
      amount,
      memo: (typeof spend.memo === 'string' && spend.memo) || 'Approved transaction',
      approvedTxId: spend.tx_id,
    };
    await keepSpend(kept);
    try {
      await recordSpend(kept, auth.password);
    } catch (failure) {
      console.error('Recording the approval failed:', failure);
      throw new RecordNotWritten(txid);
    }
    return { txid };
  } finally {
    setLive(auth.velmId, spend.tx_id, null);
  }
}
