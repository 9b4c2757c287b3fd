// The owner's approvals as the shell keeps them (begin_spend_approval and its sibling commands):
// from the press of Approve, before the backend prepares anything, the spend is marked in the
// shell's own record, which outlasts this page, its views, its other windows and the run. Here:
// the marks as this page last read them, the approvals this page runs now with where each stands,
// and the last outcome of each velm's approval or rejection, which a view shows again when it
// comes back.
import { create } from 'zustand';
import type { Failure } from '../../common/failure';
import { errorText } from '../../shell/bridge';
import { command } from '../../shell/commands';
import type { SpendApproval, SpendApprovalsAnswer } from '../../shell/generated/commands';
import { registerStore } from '../../shell/storeRegistry';
import { useVelmStore } from '../../shell/VelmStore';

export type { SpendApproval } from '../../shell/generated/commands';

/** Where an approval this page runs stands. */
export type LiveStage = 'preparing' | 'signing' | 'broadcasting' | 'recording';

export interface Outcome {
  done: string | null;
  error: Failure | null;
}

interface MarksState {
  /** The user whose marks these are. */
  userId: string | null;
  marks: SpendApproval[];
  /** Why the marks could not be read at the last look; null when they could. */
  problem: string | null;
  /** The approvals this page runs now, by markKey. */
  live: Record<string, LiveStage>;
  /** The last outcome shown beside each velm's spends, by velm id. */
  outcomes: Record<string, Outcome>;
}

const initial = (): MarksState => ({ userId: null, marks: [], problem: null, live: {}, outcomes: {} });
export const useApprovalMarks = create<MarksState>(initial);
registerStore(useApprovalMarks, initial);

export const markKey = (velmId: string, pendingId: string) => `${velmId}\u0000${pendingId}`;

function take(userId: string, answer: SpendApprovalsAnswer): void {
  useApprovalMarks.setState({ userId, marks: Array.isArray(answer.approvals) ? answer.approvals : [], problem: null });
}

/** Reads the user's marks again (a view that opens, a load of the pending spends). */
export async function loadMarks(userId: string): Promise<void> {
  try {
    take(userId, await command('list_spend_approvals', { userId }));
  } catch (error) {
    console.error('[Approvals] Failed to read the approval marks:', errorText(error));
    useApprovalMarks.setState({ userId, problem: errorText(error) });
    return;
  }
  // The user's velms as last loaded whole: the marks of a velm no longer among them that sent nothing go.
  const velms = useVelmStore.getState();
  if (velms.loadedFor === userId && !velms.loading && velms.loadError === null && velms.velms.length > 0) {
    await noteListedVelms(
      userId,
      velms.velms.map((v) => v.velm_id),
    );
  }
}

/**
 * Tells the shell which velms the user has now (a whole list), when a mark names another: the marks
 * of such a velm that sent nothing go (an approval still under way in a run that runs excepted); a
 * spend sent, or maybe sent, stays marked (a list may leave out a velm the user still has).
 */
export async function noteListedVelms(userId: string, velmIds: string[]): Promise<void> {
  const state = useApprovalMarks.getState();
  const ids = new Set(velmIds);
  if (state.userId !== userId || state.problem !== null || !state.marks.some((m) => !ids.has(m.velm_id))) return;
  try {
    take(userId, await command('note_listed_velms', { userId, velmIds }));
  } catch (error) {
    console.error('[Approvals] Failed to let go of the marks of velms no longer listed:', errorText(error));
  }
}

/** The mark of the velm's pending spend, as last read for this user. */
export function markOf(userId: string, velmId: string, pendingId: string, state: Pick<MarksState, 'userId' | 'marks'> = useApprovalMarks.getState()): SpendApproval | null {
  if (state.userId !== userId) return null;
  return state.marks.find((m) => m.velm_id === velmId && m.pending_id === pendingId) ?? null;
}

export interface MarkAuth {
  userId: string;
  velmId: string;
}

/** Marks the spend; false when a mark stands for it already (then nothing may be begun). Throws when the mark could not be kept. */
export async function beginMark(auth: MarkAuth, pendingId: string, amount: number): Promise<boolean> {
  const answer = await command('begin_spend_approval', { userId: auth.userId, velmId: auth.velmId, pendingId, amount });
  take(auth.userId, answer);
  return answer.started === true;
}

/**
 * Moves the mark on: the wallet is asked to sign; the signed transaction is about to be handed to a
 * server ("broadcasting", with its id: it may be sent from here on); it was sent; a server definitely
 * refused that transaction ("unsent": nothing went out); the spend sent, or maybe sent, is dismissed
 * from the list ("hidden").
 */
export async function advanceMark(
  auth: MarkAuth,
  pendingId: string,
  stage: 'signing' | 'broadcasting' | 'sent' | 'unsent' | 'hidden',
  txid?: string,
): Promise<void> {
  const answer = await command('advance_spend_approval', { userId: auth.userId, velmId: auth.velmId, pendingId, stage, txid: txid ?? null });
  take(auth.userId, answer);
}

/** Removes the mark of an approval that sent nothing; a failure leaves it standing (told in the log). */
export async function dropMark(auth: MarkAuth, pendingId: string): Promise<void> {
  try {
    take(auth.userId, await command('drop_spend_approval', { userId: auth.userId, velmId: auth.velmId, pendingId }));
  } catch (error) {
    console.error('[Approvals] Failed to remove the mark of an approval that sent nothing:', errorText(error));
  }
}

/**
 * Tells the shell which of the velm's spends its wallet lists now (a load that read the whole
 * list), when a mark's note differs: a full record makes room only from marks no longer listed.
 */
export async function noteListed(userId: string, velmId: string, listed: string[]): Promise<void> {
  const state = useApprovalMarks.getState();
  if (state.userId !== userId || state.problem !== null) return;
  const ids = new Set(listed);
  if (!state.marks.some((m) => m.velm_id === velmId && m.unlisted === ids.has(m.pending_id))) return;
  try {
    take(userId, await command('note_listed_spends', { userId, velmId, pendingIds: listed }));
  } catch (error) {
    console.error('[Approvals] Failed to note which spends are listed:', errorText(error));
  }
}

/**
 * The marks of the velm's spends that may have been sent whose transaction is seen (in the wallet's
 * history) are moved on to sent: the proof they waited for.
 */
export async function provenSent(userId: string, velmId: string, seen: string[]): Promise<void> {
  const state = useApprovalMarks.getState();
  if (state.userId !== userId) return;
  const ids = new Set(seen);
  for (const m of state.marks) {
    if (m.velm_id !== velmId || m.stage !== 'broadcasting' || !m.txid || !ids.has(m.txid)) continue;
    try {
      await advanceMark({ userId, velmId }, m.pending_id, 'sent', m.txid);
    } catch (error) {
      console.error('[Approvals] Failed to keep a spend seen in the history as sent:', errorText(error));
    }
  }
}

export function setLive(velmId: string, pendingId: string, stage: LiveStage | null): void {
  const key = markKey(velmId, pendingId);
  useApprovalMarks.setState((s) => {
    const live = { ...s.live };
    if (stage) live[key] = stage;
    else delete live[key];
    return { live };
  });
}

export const isLive = (velmId: string, pendingId: string) => markKey(velmId, pendingId) in useApprovalMarks.getState().live;

const outcomeTimers = new Map<string, ReturnType<typeof setTimeout>>();

/** Shows an outcome beside the velm's spends for `ms`, in whichever view shows them, now or when one comes back. */
export function showOutcome(velmId: string, outcome: Outcome, ms: number): void {
  clearTimeout(outcomeTimers.get(velmId));
  useApprovalMarks.setState((s) => ({ outcomes: { ...s.outcomes, [velmId]: outcome } }));
  outcomeTimers.set(
    velmId,
    setTimeout(() => {
      outcomeTimers.delete(velmId);
      useApprovalMarks.setState((s) => {
        const outcomes = { ...s.outcomes };
        delete outcomes[velmId];
        return { outcomes };
      });
    }, ms),
  );
}

/** How a listed spend is offered, by its mark and this page's own approvals. */
export type SpendOffer =
  | { kind: 'offered' }
  /** Being approved: here (live) or elsewhere (another window, a page before a reload). */
  | { kind: 'approving'; text: string }
  /** Sent: never approved again; Reject or Dismiss. */
  | { kind: 'sent'; txid: string; text: string }
  /** It may have been sent (handed to a server with no answer, or a run stopped meanwhile): never approved again; Reject or Dismiss. */
  | { kind: 'maybe'; txid: string; text: string }
  /** The record of approvals could not be read: nothing is offered until it can. */
  | { kind: 'paused'; text: string }
  /** Sent (or maybe sent) and dismissed from the list. */
  | { kind: 'hidden' };

const LIVE_TEXT: Record<LiveStage, string> = {
  preparing: 'Approving: the velm prepares the transaction...',
  signing: "Approving: waiting for your wallet's signature...",
  broadcasting: 'Approving: handing the signed transaction to the network...',
  recording: "Approving: sent, entering it in the wallet's history...",
};

/** Where to look whether a spend that may have been sent went out. */
export const checkTxText = (txid: string) =>
  txid ? `look at the wallet's history or a block explorer for txid ${txid}` : "look at the wallet's history or a block explorer";

export const sentText = (txid: string) => `Sent in transaction ${txid.slice(0, 16)}...; the velm still lists it.`;
export const maybeSentText = (txid: string) =>
  `It may have been sent: its signed transaction may have reached a server, and nothing has shown yet whether it went out. It is not offered for approval again; ${checkTxText(txid)}.`;
export const STOPPED_TEXT =
  "An approval of this spend stopped while your wallet was asked to sign it, in an earlier run: it may have been sent. Look at the wallet's history; it is not offered for approval again.";
export const ELSEWHERE_TEXT = (stage: string) =>
  `An approval of this spend is under way (${stage === 'signing' ? "waiting for the wallet's signature" : 'the velm prepares the transaction'}); it is not offered again while it runs.`;
export const PAUSED_TEXT = (why: string) =>
  `Approvals are paused: the record of approvals could not be read: ${why}; sent spends cannot be told apart.`;

export function spendOffer(mark: SpendApproval | null, live: LiveStage | undefined, problem: string | null = null): SpendOffer {
  if (live) return { kind: 'approving', text: LIVE_TEXT[live] };
  // Without the record no spend can be told sent or not: none is offered.
  if (problem !== null) return { kind: 'paused', text: PAUSED_TEXT(problem) };
  if (!mark) return { kind: 'offered' };
  if (mark.stage === 'sent') {
    const txid = mark.txid ?? '';
    return mark.hidden ? { kind: 'hidden' } : { kind: 'sent', txid, text: sentText(txid) };
  }
  if (mark.stage === 'broadcasting') {
    const txid = mark.txid ?? '';
    return mark.hidden ? { kind: 'hidden' } : { kind: 'maybe', txid, text: maybeSentText(txid) };
  }
  if (!mark.earlier_run) return { kind: 'approving', text: ELSEWHERE_TEXT(mark.stage) };
  // An earlier run that stopped while preparing asked no wallet to sign: offered again.
  return mark.stage === 'preparing' ? { kind: 'offered' } : { kind: 'maybe', txid: '', text: STOPPED_TEXT };
}

/** The offer of each of the velm's listed spends (a hook: follows the marks and this page's approvals). */
export function useSpendOffers(userId: string | null, velmId: string) {
  const userOf = useApprovalMarks((s) => s.userId);
  const marks = useApprovalMarks((s) => s.marks);
  const live = useApprovalMarks((s) => s.live);
  const problem = useApprovalMarks((s) => s.problem);
  return (pendingId: string): SpendOffer =>
    spendOffer(
      userId ? markOf(userId, velmId, pendingId, { userId: userOf, marks }) : null,
      live[markKey(velmId, pendingId)],
      userId && userOf === userId ? problem : null,
    );
}

/** The last outcome beside the velm's spends. */
export const useOutcome = (velmId: string): Outcome | null => useApprovalMarks((s) => s.outcomes[velmId] ?? null);
