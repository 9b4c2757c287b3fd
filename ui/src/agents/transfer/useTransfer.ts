// The dashboard's transfer of a velm's NFT to a new owner: prepared by the backend, signed and
// broadcast by the owner's wallet, finalized by the backend, which removes the velm here. The
// recipient's key is checked before anything is prepared. Once the wallet has sent the NFT only a
// retry of the finalization with the same ids is offered, until it succeeds or, after a failed
// finalization, the user gives the transfer up (behind a warning of what is then theirs to do).
// A transfer whose broadcast answer was lost may not have sent the NFT: every line says so, the
// finalization (which removes the velm here) asks first whether the transaction was seen, and it
// may be given up at once.
import { useRef, useState } from 'react';
import { ANSWER_UNREADABLE, failureAsText, failureWith, isLostAnswer, lostAnswer } from '../../common/failure';
import { errorText } from '../../shell/bridge';
import { command, isUnsureAnswer, type Answer } from '../../shell/commands';
import type { FeatureApis } from '../../shell/featureApis';
import type { FinalizeTransferResponse, Velm } from '../../shell/generated/commands';
import { useVelmStore } from '../../shell/VelmStore';
import { unfinishedBroadcasts, type BroadcastTransferRecord } from '../broadcasts';
import { markFinalizing } from '../../shell/mintActivity';
import { unreadableText } from '../../shell/readers';
import { recipientKeyProblem } from './recipientKey';
import { failureText } from '../../common/plainError';
import { forgetVelmApprovals } from '../forgetApprovals';

export type TransferStep = 'idle' | 'preparing' | 'signing' | 'finalizing';

/** A transfer whose NFT went out but whose finalization has not answered yes yet. */
export interface SentTransfer {
  velmId: string;
  pendingTransferId: string;
  txid: string;
  /** The broadcast's answer was lost: the NFT may not have gone out. */
  unsure?: boolean;
}

export interface TransferOptions {
  userId: string;
  password: string;
  wallet: FeatureApis['wallet-connection'];
  /** After the velm has gone: the page event is sent, then this (the account's silent backup). */
  onTransferred?: (velmId: string) => void;
}

export const NOT_FOUND_TEXT =
  'Could not find public key for this address.\n\nThe recipient may not have spent from this address yet.\nPlease ask them for their public key directly.';

/** What is known of the NFT of a transfer whose finalization is left. */
export const nftSentText = (txid: string, unsure = false) =>
  unsure
    ? `The NFT may have been sent (txid: ${txid}): the broadcast's answer was lost. Look at a block explorer for this txid before finalizing.`
    : `The NFT was already sent (txid: ${txid}).`;

export const finalizeFailedText = (error: string, txid: string, unsure = false) =>
  `${failureText('Transfer finalize failed', error)}\n\n${nftSentText(txid, unsure)} Your local data may still exist.`;

/** The question before the finalization of a transfer whose NFT may not have gone out: it removes the velm here. */
export const finalizeUnsureQuestion = (name: string, txid: string) =>
  `The NFT of ${name} may have been sent (txid: ${txid}); nothing has shown yet that it went out.\n\n` +
  `Finalizing removes ${name} from this device. Finalize only once this transaction is seen in a block explorer. Finalize now?`;

/**
 * A preparation that failed, was refused or whose answer could not be read: nothing was signed,
 * so nothing was sent, whatever the backend made of it. An answer that could not be read gives its
 * reader's text under Details.
 */
export function preparationFailedText(reason: unknown): string {
  const failure = isUnsureAnswer(reason)
    ? failureWith('Transfer preparation failed', ANSWER_UNREADABLE, reason.problems.map(unreadableText).join('; '))
    : failureWith('Transfer preparation failed', reason instanceof Error ? reason.message : reason);
  return failureAsText({ ...failure, sentence: `${failure.sentence} Nothing was sent.` });
}

/** The warning before a sent transfer stops being offered: what the user keeps and what is left to them. */
export const giveUpWarningText = (name: string, txid: string, unsure = false) =>
  (unsure
    ? `The NFT of ${name} may have been sent (txid: ${txid}): if it went out, it is in the recipient's wallet and stays there; if not, it is still yours.\n\n`
    : `The NFT of ${name} was already sent (txid: ${txid}): it is in the recipient's wallet and stays there.\n\n`) +
  `You keep the local copy of ${name} on this device; Velms will no longer offer to finish this transfer.\n\n` +
  (unsure
    ? `Left to you: look for the transaction in a block explorer; if it is there, tell the recipient to import ${name} from their wallet ` +
      `and delete the local copy yourself once you no longer need it.`
    : `Left to you: check the transaction in a block explorer, tell the recipient to import ${name} from their wallet, ` +
      `and delete the local copy yourself once you no longer need it.`);

/** A finalization whose answer was lost: it may have handed the velm over and removed it here. */
export const finalizeLostText = (failure: unknown, txid: string, unsure = false) => {
  const lost = lostAnswer('The transfer\'s finalization', "the dashboard (a finalized velm is gone from it) and the wallet's history", failure);
  return failureAsText({ ...lost, sentence: `${lost.sentence}\n\n${nftSentText(txid, unsure)}` });
};

// A sent transfer as the page's storage keeps it until its finalization succeeds.
const storedTransfer = (userId: string, name: string, t: SentTransfer): BroadcastTransferRecord => ({
  kind: 'transfer',
  userId,
  velmId: t.velmId,
  name,
  pendingTransferId: t.pendingTransferId,
  txid: t.txid,
  ...(t.unsure ? { unsure: true } : {}),
});

export function useTransfer({ userId, password, wallet, onTransferred }: TransferOptions) {
  const [velm, setVelm] = useState<Velm | null>(null);
  const [open, setOpen] = useState(false);
  const [address, setAddress] = useState('');
  const [publicKey, setPublicKey] = useState('');
  const [confirmed, setConfirmed] = useState(false);
  const [lookingUp, setLookingUp] = useState(false);
  const [transferring, setTransferring] = useState(false);
  const [step, setStep] = useState<TransferStep>('idle');
  const [sent, setSent] = useState<SentTransfer | null>(null);
  // Why the last finalization of the sent transfer failed (null before one failed).
  const [finalizeError, setFinalizeError] = useState<string | null>(null);
  // The warning before the sent transfer is given up is shown.
  const [givingUp, setGivingUp] = useState(false);
  const running = useRef(false);

  const reset = () => {
    setVelm(null);
    setAddress('');
    setPublicKey('');
    setConfirmed(false);
    setStep('idle');
    setFinalizeError(null);
    setGivingUp(false);
  };

  /** Opens the dialog for the velm (its fields keep what they held). */
  const openFor = (target: Velm) => {
    setVelm(target);
    setOpen(true);
  };

  /** Opens the dialog again for a velm whose NFT went out but is not finalized; false when none. */
  const reopenSent = () => {
    if (!sent || !velm) return false;
    setOpen(true);
    return true;
  };

  /** Opens the dialog on a stored transfer whose NFT went out in an earlier run: only its finalization is left. */
  const resumeSent = (target: Velm, record: BroadcastTransferRecord) => {
    if (running.current) return;
    const out: SentTransfer = { velmId: record.velmId, pendingTransferId: record.pendingTransferId, txid: record.txid, unsure: record.unsure === true };
    if (!sent || sent.pendingTransferId !== out.pendingTransferId || sent.txid !== out.txid) {
      setFinalizeError(null);
      setGivingUp(false);
    }
    setSent(out);
    setVelm(target);
    setOpen(true);
  };

  /** Closes the dialog; the form is cleared unless the NFT already went out. */
  const cancel = () => {
    setOpen(false);
    if (!sent) reset();
  };

  const lookup = async () => {
    if (!address || !userId || lookingUp) return;
    setLookingUp(true);
    try {
      const reply = await command('resolve_public_key', { userId, address });
      if (reply?.found && reply.public_key) setPublicKey(reply.public_key);
      else if (reply?.success === false && reply.error) window.alert(`Failed to resolve public key: ${reply.error}`);
      else window.alert(NOT_FOUND_TEXT);
    } catch (error) {
      window.alert(`Failed to resolve public key: ${errorText(error)}`);
    } finally {
      setLookingUp(false);
    }
  };

  const succeeded = (target: Velm, txid: string, reply: FinalizeTransferResponse) => {
    window.alert(
      `Transfer successful!\n\nTransaction: ${txid}\nRecipient: ${reply.recipient_address ?? ''}\n\n${target.name} has been transferred and removed from your device.`,
    );
    setSent(null);
    setOpen(false);
    reset();
    window.dispatchEvent(new CustomEvent('velm-deleted', { detail: { velm_id: target.velm_id } }));
    // The velm is no longer on this device.
    useVelmStore.getState().remove(target.velm_id);
    onTransferred?.(target.velm_id);
  };

  // The finalization of a sent NFT; its failure names the transaction and keeps the retry.
  const finalize = async (target: Velm, transfer: SentTransfer) => {
    setStep('finalizing');
    let reply: FinalizeTransferResponse;
    // Meanwhile the dashboard shows the sent transfer as being finalized.
    const ended = markFinalizing(unfinishedBroadcasts().broadcastKey(storedTransfer(userId, target.name, transfer)));
    try {
      reply = await command('finalize_transfer_wc', {
        userId,
        pendingTransferId: transfer.pendingTransferId,
        transferTxid: transfer.txid,
        masterPassword: password,
      });
      ended();
    } catch (error) {
      ended();
      const text = isLostAnswer(error)
        ? finalizeLostText(error, transfer.txid, transfer.unsure)
        : finalizeFailedText(errorText(error), transfer.txid, transfer.unsure);
      setFinalizeError(text);
      window.alert(text);
      return;
    }
    if (reply?.success) {
      // Handed over through this program: the marks of its approved spends go with it.
      await forgetVelmApprovals(userId, target.velm_id);
      await unfinishedBroadcasts().forget(storedTransfer(userId, target.name, transfer));
      succeeded(target, transfer.txid, reply);
    } else {
      const text = finalizeFailedText(reply?.error ?? '', transfer.txid, transfer.unsure);
      setFinalizeError(text);
      window.alert(text);
    }
  };

  /** Shows the warning before the sent transfer is given up (after a failed finalization, or when it may not have gone out). */
  const askGiveUp = () => {
    if (sent && (finalizeError !== null || sent.unsure) && !running.current) setGivingUp(true);
  };

  /** Stops offering the sent transfer: its record is forgotten, the local copy stays. */
  const giveUp = async () => {
    const target = velm;
    if (!sent || !target || running.current) return;
    running.current = true;
    try {
      await unfinishedBroadcasts().forget(storedTransfer(userId, target.name, sent));
      setSent(null);
      setOpen(false);
      reset();
    } finally {
      running.current = false;
    }
  };

  const transfer = async () => {
    if (running.current) return;
    const target = velm;
    if (!target || !userId || !password) return window.alert('Missing required data');
    if (sent && sent.velmId === target.velm_id) {
      // The finalization removes the velm here: not on a transfer that may not have gone out, unless the user saw it.
      if (sent.unsure && !window.confirm(finalizeUnsureQuestion(target.name, sent.txid))) return;
      running.current = true;
      setTransferring(true);
      setGivingUp(false);
      try {
        await finalize(target, sent);
      } finally {
        running.current = false;
        setTransferring(false);
        setStep('idle');
      }
      return;
    }
    if (!address || !publicKey) return window.alert('Please fill in recipient address and public key');
    if (!wallet.connected || !wallet.address) {
      return window.alert('Please connect your wallet via WalletConnect first. Your wallet signs the NFT transfer — no private key needed.');
    }
    if (!confirmed) return window.alert('Please confirm that you understand this action is irreversible');
    const problem = recipientKeyProblem(address, publicKey);
    if (problem) return window.alert(problem);

    running.current = true;
    setTransferring(true);
    try {
      setStep('preparing');
      let prepared: Answer<'prepare_transfer_wc'>;
      try {
        prepared = await command('prepare_transfer_wc', {
          userId,
          velmId: target.velm_id,
          recipientAddress: address,
          recipientPublicKey: publicKey,
          senderAddress: wallet.address,
          masterPassword: password,
        });
      } catch (error) {
        window.alert(preparationFailedText(error));
        return;
      }
      if (!prepared?.success || !prepared.wc_transaction || !prepared.pending_transfer_id) {
        window.alert(preparationFailedText(prepared?.error));
        return;
      }
      setStep('signing');
      let signed: Awaited<ReturnType<typeof wallet.signTransaction>>;
      try {
        signed = await wallet.signTransaction(prepared.wc_transaction);
      } catch (error) {
        const unsure = wallet.broadcastUnsure(error);
        if (!unsure?.txid) throw error;
        // The NFT may have gone out: kept like a sent one (finalized or given up), never offered as not sent.
        const out: SentTransfer = { velmId: target.velm_id, pendingTransferId: prepared.pending_transfer_id, txid: unsure.txid, unsure: true };
        await unfinishedBroadcasts().record(storedTransfer(userId, target.name, out));
        setSent(out);
        window.alert(`${unsure.sentence} The transfer is kept: finalize it once the transaction is seen, or give it up.`);
        return;
      }
      const out: SentTransfer = { velmId: target.velm_id, pendingTransferId: prepared.pending_transfer_id, txid: signed.signedTransactionHash };
      // The NFT went out: kept until the finalization succeeds or the transfer is given up.
      await unfinishedBroadcasts().record(storedTransfer(userId, target.name, out));
      setSent(out);
      await finalize(target, out);
    } catch (error) {
      window.alert(wallet.broadcastTold(error) ?? failureText('Transfer failed', error));
    } finally {
      running.current = false;
      setTransferring(false);
      setStep('idle');
    }
  };

  return {
    velm,
    open,
    address,
    setAddress,
    publicKey,
    setPublicKey,
    confirmed,
    setConfirmed,
    lookingUp,
    transferring,
    step,
    sent: sent && velm && sent.velmId === velm.velm_id ? sent : null,
    finalizeError,
    givingUp,
    askGiveUp,
    keepOffering: () => setGivingUp(false),
    giveUp,
    openFor,
    reopenSent,
    resumeSent,
    cancel,
    lookup,
    transfer,
  };
}

export type TransferState = ReturnType<typeof useTransfer>;
