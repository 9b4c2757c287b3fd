// One velm's wallet: header with the pending box, balance, receive and send, history and details.
import { useEffect, useRef, useState } from 'react';
import { useAuthStore } from '../../shell/AuthStore';
import type { Velm } from '../../shell/generated/commands';
import { WalletHistoryPanel } from '../history/WalletHistoryPanel';
import { useUnrecordedSpends } from '../unrecordedSpends';
import { useWalletConnect } from '../WalletConnectProvider';
import { copyText } from './copy';
import { ReceiveSection, SendSection, UnrecordedList } from './TransferParts';
import { usePendingActions } from './usePendingActions';
import { usePendingList } from './usePendingList';
import { useSend } from './useSend';
import { useWalletInfo } from './useWalletInfo';
import { BalanceCard, DetailsSection, PendingBox, VelmAvatar } from './WalletParts';

const COPIED_MS = 2_000;

/** A mark that shows for 2 s after each copy. */
function useCopyMark<T>() {
  const [mark, setMark] = useState<T | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = async (text: string, value: T) => {
    await copyText(text);
    setMark(value);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setMark(null), COPIED_MS);
  };
  return [mark, copy] as const;
}

export function WalletView({ velm }: { velm: Velm }) {
  const userId = useAuthStore((s) => s.userId);
  const password = useAuthStore((s) => s.password);
  const wallet = useWalletConnect();
  const { info, loading, loadError, refreshError, reload } = useWalletInfo(velm, userId, password);
  const [copiedAddress, copyAddress] = useCopyMark<string>();
  const [receiveCopied, copyReceive] = useCopyMark<boolean>();

  const ownerKey = info?.owner_pubkey || velm.wallet_owner_pubkey || '';
  const session = wallet.getSessionForVelm(ownerKey);
  const color = velm.favorite_color || '#00bcd4';
  const address = info?.wallet_address || velm.wallet_address || '';
  const ctx = {
    velmId: velm.velm_id,
    userId,
    password,
    session: session ? { topic: session.topic, address: session.address } : null,
    sign: wallet.signTransactionWith,
    reload,
  };
  const form = useSend(ctx);
  const pendingActions = usePendingActions({ ...ctx, velmName: velm.name });
  const unrecorded = useUnrecordedSpends(userId, velm.velm_id, password);
  const { pending, offerOf, dismissSent } = usePendingList(userId, velm.velm_id, info?.pending_transactions, !!info && info.unreadable === null);
  const unrecordedList = (approvals: boolean) => ({
    spends: unrecorded.spends.filter((s) => (s.record.approvedTxId !== null) === approvals),
    recording: unrecorded.recording,
    onRetry: (s: (typeof unrecorded.spends)[number]) => void unrecorded.retry(s, reload),
    onDismiss: (s: (typeof unrecorded.spends)[number]) => void unrecorded.dismiss(s),
  });
  const approvalsUnrecorded = unrecordedList(true);

  return (
    <div className="wallets-view">
      <header className="wallets-header">
        <div className="wallets-identity">
          <VelmAvatar velm={velm} />
          <div>
            <h2 className="wallets-title">{velm.name}&apos;s Wallet</h2>
            <p className="wallets-muted">Manage balances and transactions</p>
          </div>
        </div>
        {/* An approval's outcome stays in view after its spend has left the list. */}
        {(pending.length > 0 || pendingActions.error || pendingActions.done || approvalsUnrecorded.spends.length > 0) && (
          <PendingBox
            pending={pending}
            error={pendingActions.error}
            done={pendingActions.done}
            unrecorded={<UnrecordedList {...approvalsUnrecorded} />}
            approving={pendingActions.approving}
            rejecting={pendingActions.rejecting}
            connected={!!session}
            offerOf={offerOf}
            onApprove={(s) => void pendingActions.approve(s)}
            onReject={(s) => void pendingActions.reject(s)}
            onDismissSent={dismissSent}
          />
        )}
      </header>
      <BalanceCard
        color={color}
        loading={loading}
        loadError={loadError}
        refreshError={refreshError}
        balanceSats={info?.balance_sats ?? null}
        unreadable={info?.unreadable ?? null}
        address={address}
        copied={copiedAddress === address && !!address}
        onCopy={() => void copyAddress(address, address)}
      />
      <div className="wallets-pair">
        <ReceiveSection
          address={info?.wallet_address ?? ''}
          copied={!!receiveCopied}
          onCopy={() => {
            if (info?.wallet_address) void copyReceive(info.wallet_address, true);
          }}
        />
        <SendSection form={form} ownerAddress={session?.address ?? null} unrecorded={unrecordedList(false)} />
      </div>
      <div className="wallets-pair">
        {info && <WalletHistoryPanel velmId={velm.velm_id} />}
        <DetailsSection ownerPubkey={info ? info.owner_pubkey : ''} velmPubkey={info ? info.velm_pubkey : ''} />
      </div>
    </div>
  );
}
