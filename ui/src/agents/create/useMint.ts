// The mint: prepared by the backend, signed and broadcast by the owner's wallet, then finalized.
// A mint whose transaction went out but whose finalization failed is kept, so the next try only
// finalizes it again; from the signing request until the finalization answers the dialog is locked.
// The broadcast mint is also stored the moment the wallet reports it, so that after a close or a
// crash the dashboard can offer to finish it (resume) with the same ids.
import { useState } from 'react';
import { markFinalizing, markMintRunning } from '../../shell/mintActivity';
import { errorText } from '../../shell/bridge';
import { failureAsText, isLostAnswer, lostAnswer } from '../../common/failure';
import { command } from '../../shell/commands';
import { unfinishedBroadcasts, type BroadcastMintRecord } from '../broadcasts';
import type { FeatureApis } from '../../shell/featureApis';
import type { CreateVelmForm } from './createState';
import { mintErrorText } from './tables';

/** A mint whose transaction went out but whose finalization has not answered yes yet. */
export interface BroadcastMint {
  pendingId: string;
  txid: string;
  /** The velm being minted, as far as known. */
  velmId?: string;
  name?: string;
  /** The broadcast's answer was lost: the transaction may not have gone out. */
  unsure?: boolean;
}

const storedMint = (userId: string, mint: BroadcastMint): BroadcastMintRecord => ({
  kind: 'mint',
  userId,
  pendingId: mint.pendingId,
  txid: mint.txid,
  velmId: mint.velmId ?? '',
  name: mint.name ?? '',
  ...(mint.unsure ? { unsure: true } : {}),
});

interface MintOptions {
  userId: string;
  password: string;
  form: CreateVelmForm;
  wallet: FeatureApis['wallet-connection'];
  /** The mint finished: the new velm's id. */
  onMinted: (velmId: string) => void;
}

export function useMint({ userId, password, form, wallet, onMinted }: MintOptions) {
  const [minting, setMinting] = useState(false);
  const [progress, setProgress] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [broadcast, setBroadcast] = useState<BroadcastMint | null>(null);
  const [locked, setLocked] = useState(false);
  const [finalizingNow, setFinalizing] = useState(false);

  // While it runs the mint reads as being finalized, here and on the dashboard.
  const finalize = async (mint: BroadcastMint) => {
    setProgress('Finalizing...');
    setFinalizing(true);
    const record = storedMint(userId, mint);
    const ended = markFinalizing(unfinishedBroadcasts().broadcastKey(record));
    let made = mint.velmId ?? '';
    try {
      const velm = await command('finalize_velm_mint', { userId, pendingId: mint.pendingId, mintTxid: mint.txid, password });
      console.log('[Minting] Velm created via WC covenant:', velm.velm_id);
      made = velm.velm_id || made;
      await unfinishedBroadcasts().forget(record);
    } finally {
      ended();
      setFinalizing(false);
    }
    setBroadcast(null);
    setProgress('');
    onMinted(made);
  };

  const mint = async () => {
    if (!broadcast && (!wallet.connected || !wallet.address)) {
      setError('Please connect your wallet first');
      return;
    }
    setMinting(true);
    setError(null);
    const mintEnded = markMintRunning();
    // Set once the transaction went out: a finalization whose answer was lost may have finished.
    let finalizing = false;
    // The preparation being signed: a broadcast that may have gone out is kept under its ids.
    let signing: { pendingId: string; velmId: string } | null = null;
    try {
      if (broadcast) {
        // Retry the finalization of the mint that went out: the same ids, nothing prepared anew.
        setLocked(true);
        finalizing = true;
        await finalize(broadcast);
      } else {
        setProgress('Preparing transaction...');
        const prepared = await command('prepare_velm_mint', {
          userId,
          name: form.name,
          genesisPrompt: form.genesisPrompt,
          aiProvider: form.aiProvider,
          aiModel: form.aiModel,
          voiceModel: form.voiceModel || '',
          ownerPubkey: form.ownerPubkey,
          userAddress: wallet.address ?? '',
          password,
          encryptGenesis: form.encryptGenesis,
          favoriteColor: form.favoriteColor,
          avatarFile: form.avatarFile ?? null,
          generateAvatar: false,
          avatarStyle: 'cyberpunk',
        });
        console.log('[Minting] WC transaction prepared:', prepared.velm_id);
        setProgress('Approve in your wallet...');
        setLocked(true);
        signing = { pendingId: prepared.pending_id, velmId: prepared.velm_id ?? '' };
        const session = wallet.getSessionForVelm(form.ownerPubkey);
        const answer = session
          ? await wallet.signTransactionWith(session.topic, prepared.wc_transaction)
          : await wallet.signTransaction(prepared.wc_transaction);
        if (!answer?.signedTransactionHash) throw new Error('Wallet did not return a transaction hash');
        console.log('[Minting] Transaction broadcast:', answer.signedTransactionHash);
        const out: BroadcastMint = {
          pendingId: prepared.pending_id,
          txid: answer.signedTransactionHash,
          velmId: prepared.velm_id ?? '',
          name: form.name,
        };
        // Paid for from here on: kept until its finalization succeeds.
        await unfinishedBroadcasts().record(storedMint(userId, out));
        setBroadcast(out);
        finalizing = true;
        await finalize(out);
      }
    } catch (e) {
      console.error('Failed to create velm:', e);
      const unsure = signing ? wallet.broadcastUnsure(e) : null;
      if (signing && unsure?.txid) {
        // It may have been paid: kept to be finalized like one that went out, never minted anew unasked.
        const out: BroadcastMint = { ...signing, txid: unsure.txid, name: form.name, unsure: true };
        await unfinishedBroadcasts().record(storedMint(userId, out));
        setBroadcast(out);
        setError(`${unsure.sentence} The mint is kept: finalize it once the transaction is seen, or discard it.`);
        setProgress('');
        return;
      }
      setError(
        (signing && !finalizing ? wallet.broadcastTold(e) : null) ??
        (finalizing && isLostAnswer(e)
          ? failureAsText(lostAnswer("The mint's finalization", 'the dashboard (a finalized velm is shown on it)', e))
          : mintErrorText(errorText(e))),
      );
      setProgress('');
    } finally {
      mintEnded();
      setLocked(false);
      setMinting(false);
    }
  };

  const discardBroadcast = () => {
    if (!broadcast) return;
    const sure = window.confirm(
      broadcast.unsure
        ? `The mint transaction ${broadcast.txid} may have been sent (the broadcast's answer was lost).\n\nIf it went out, minting again prepares a new mint and pays a second fee. Discard the unfinished mint?`
        : `The mint transaction ${broadcast.txid} was already broadcast.\n\nMinting again prepares a new mint and pays a second fee. Discard the unfinished mint?`,
    );
    if (sure) {
      void unfinishedBroadcasts().forget(storedMint(userId, broadcast));
      setBroadcast(null);
      setError(null);
    }
  };

  /** Takes up a stored mint that went out in an earlier run: only its finalization is left. */
  const resume = (record: BroadcastMintRecord) => {
    if (minting) return;
    setBroadcast({ pendingId: record.pendingId, txid: record.txid, velmId: record.velmId, name: record.name, unsure: record.unsure === true });
    setError(null);
  };

  return { minting, progress, error, clearError: () => setError(null), broadcast, locked, finalizing: finalizingNow, mint, discardBroadcast, resume };
}
