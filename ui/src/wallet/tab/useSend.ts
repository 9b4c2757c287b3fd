// The owner's withdrawal from the shown velm's wallet: prepared by the backend, signed in the owner's
// wallet (the wallet service compares it with what was prepared and broadcasts it), then recorded
// in the wallet's history. Once broadcast the money has left: the send is kept in the
// unfinished-broadcast records until its record is written, and a record that fails leaves the send
// shown as done with its transaction id, the form empty, and the record offered again
// (unrecordedSpends.ts: every such send, not only the last).
import { useEffect, useRef, useState } from 'react';
import { errorText } from '../../shell/bridge';
import { command } from '../../shell/commands';
import { useWalletStore } from '../../shell/WalletStore';
import { messageFailure, plainFailure, type Failure } from '../../common/failure';
import { broadcastFailure, isBroadcastFailure, mayHaveBeenSent } from '../broadcastFailure';
import { keepSpend, recordSpend } from '../unrecordedSpends';
import type { BeforeBroadcast, SigningResult } from '../walletConnectService';
import { BROADCASTING_TEXT, SIGNING_TEXT, setSendNote, useSendNote } from './sendState';
import { amountTypingProblem, INVALID_AMOUNT, parseBchAmount } from './amount';

export const NOT_CONNECTED = 'WalletConnect not connected for this velm, or missing fields';
export const PREPARE_FAILED = 'Failed to prepare WC transaction';
export const SEND_FAILED = 'WalletConnect transaction failed';
export const SEND_REJECTED = 'Transaction rejected by wallet';
export const WITHDRAWAL_MEMO = 'WalletConnect withdrawal';
export { RECORD_FAILED } from '../unrecordedSpends';
export const RELOAD_AFTER_SEND_MS = 2_000;

export interface SendContext {
  velmId: string | null;
  userId: string | null;
  password: string | null;
  session: { topic: string; address: string } | null;
  sign: (topic: string, wcTransaction: string, beforeBroadcast?: BeforeBroadcast) => Promise<SigningResult>;
  reload: () => void;
}

/** What the form says when a send fails before the transaction is on the network, or in its broadcast. */
export function sendFailure(failure: unknown): Failure {
  if (isBroadcastFailure(failure)) return broadcastFailure(failure);
  // A command's failure arrives as a plain text: the fixed text, the command's own under Details.
  if (!(failure instanceof Error)) return { sentence: SEND_FAILED, details: errorText(failure) || null };
  if (failure.message.includes('rejected')) return plainFailure(SEND_REJECTED);
  return messageFailure(failure.message);
}

/** The velms whose send runs now in this page (one at a time for each, whatever view shows it). */
const sendingNow = new Set<string>();

export function useSend(ctx: SendContext) {
  const [recipient, setRecipient] = useState('');
  const [amountText, setAmountText] = useState('');
  const note = useSendNote(ctx.velmId);
  const sending = note?.kind === 'live';
  const error = note?.kind === 'failed' ? note.failure : null;
  const success = note?.kind === 'done' ? note.text : null;
  const setError = (e: string | Failure | null) => {
    const velmId = ctxRef.current.velmId;
    if (velmId) setSendNote(velmId, e === null ? null : { kind: 'failed', failure: typeof e === 'string' ? plainFailure(e) : e });
  };
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const ctxRef = useRef(ctx);
  ctxRef.current = ctx;

  const reloadLater = () => {
    const reload = ctxRef.current.reload;
    timers.current.push(setTimeout(reload, RELOAD_AFTER_SEND_MS));
  };
  // The form empties only in the view that is still there; a view gone meanwhile starts empty.
  const emptyForm = () => {
    if (!mounted.current) return;
    setRecipient('');
    setAmountText('');
  };

  const send = async () => {
    const { velmId, userId, password, session, sign } = ctxRef.current;
    if (velmId && sendingNow.has(velmId)) return;
    if (!velmId || !userId || !password || !recipient || !amountText || !session?.address) {
      if (velmId) setError(NOT_CONNECTED);
      return;
    }
    const amount = parseBchAmount(amountText);
    if (amount === null) {
      setError(INVALID_AMOUNT);
      return;
    }
    sendingNow.add(velmId);
    // A new attempt: the last one's outcome goes, whatever this one gives.
    setSendNote(velmId, { kind: 'live', text: 'Sending: the velm prepares the transaction...' });
    const fail = (failure: string | Failure) =>
      setSendNote(velmId, { kind: 'failed', failure: typeof failure === 'string' ? plainFailure(failure) : failure });
    const toAddress = recipient;
    let txid: string | null;
    try {
      const prepared = await command('prepare_owner_withdraw_wc', {
        userId,
        velmId,
        toAddress,
        amount,
        ownerAddress: session.address,
        password,
      });
      if (!prepared?.success || !prepared.wc_transaction) {
        fail(prepared?.error || PREPARE_FAILED);
        return;
      }
      setSendNote(velmId, { kind: 'live', text: SIGNING_TEXT });
      const signed = await sign(session.topic, prepared.wc_transaction, async () => {
        setSendNote(velmId, { kind: 'live', text: BROADCASTING_TEXT });
      });
      txid = signed.signedTransactionHash;
      // On the network from here on: the form empties, whatever the record does.
      emptyForm();
      setSendNote(velmId, { kind: 'done', text: `Transaction sent via WalletConnect! TXID: ${txid}` });
      useWalletStore.getState().walletChanged(velmId);
      const sent = {
        kind: 'spend' as const,
        userId,
        velmId,
        name: '',
        txid,
        toAddress,
        amount,
        memo: WITHDRAWAL_MEMO,
        approvedTxId: null,
      };
      // Kept before its record is asked for: a failed record (or a close meanwhile) leaves it offered.
      await keepSpend(sent);
      try {
        await recordSpend(sent, password);
      } catch (failure) {
        console.error('Recording the withdrawal failed:', errorText(failure));
      }
      // Read again once the record has settled: the history holds it now, if it was written.
      useWalletStore.getState().walletChanged(velmId);
      reloadLater();
    } catch (failure) {
      console.error('WC send failed:', failure instanceof Error ? failure.message : errorText(failure));
      // It may be on the network: the same is not left ready to be sent again.
      if (mayHaveBeenSent(failure)) {
        emptyForm();
        useWalletStore.getState().walletChanged(velmId);
      }
      fail(sendFailure(failure));
    } finally {
      sendingNow.delete(velmId);
    }
  };

  return {
    recipient,
    setRecipient,
    amountText,
    setAmountText,
    /** The amount's problem as typed (shown at once), or null. */
    amountProblem: amountTypingProblem(amountText),
    sending,
    /** What the send under way is doing, or null. */
    liveText: note?.kind === 'live' ? note.text : null,
    error,
    setError,
    success,
    send,
  };
}
