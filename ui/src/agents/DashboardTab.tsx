import { useEffect, useMemo, useRef, useState } from 'react';
import { Dialog } from '../common/Dialog';
import { GlassButton } from '../common/GlassButton';
import { useAuthStore } from '../shell/AuthStore';
import { emit, errorText, shellOpen } from '../shell/bridge';
import { command } from '../shell/commands';
import { featureApi, useFeatureApi } from '../shell/featureApis';
import type { Velm } from '../shell/generated/commands';
import { useTabStore } from '../shell/TabStore';
import { moveVelm, orderVelms, useVelmOrderStore } from './dashboard/VelmOrderStore';
import { useWalletStore } from '../shell/WalletStore';
import { Slot } from '../shell/slots';
import { filterVelms, formatBch, getAvatarPath, namesList, totalBalance, unloadedWallets } from './dashboard/helpers';
import { readWalletReply } from '../shell/walletInfo';
import { VelmBoard } from './dashboard/VelmBoard';
import { VelmCard } from './dashboard/VelmCard';
import { sweepVelmWallet, useSweepForm } from './dashboard/sweep';
import { sweepAll as sweepAllOf, sweepTargets, type SweepAllProgress } from './dashboard/sweepAll';
import { SweepOutcome } from './dashboard/SweepOutcome';
import { VelmListRow } from './dashboard/VelmListRow';
import { checkPinataConfigured } from './pinataKey';
import { refreshIpfsBackup } from './scan/ipfsBackup';
import { ScanWalletDialog } from './scan/ScanWalletDialog';
import { useWalletScan } from './scan/useWalletScan';
import { TransferVelmDialog } from './transfer/TransferVelmDialog';
import { useTransfer } from './transfer/useTransfer';
import { UnfinishedBroadcastsOffer } from './dashboard/UnfinishedBroadcastsOffer';
import type { BroadcastMintRecord, BroadcastTransferRecord } from '../shell/unfinishedBroadcasts';
import './dashboard/dashboard.css';
import { useProgramClosing } from '../shell/ClosingStore';

export interface VelmChanges {
  ai_model?: string;
  voice_model?: string;
  favorite_color?: string;
  tts_enabled?: boolean;
  evaluation_model?: string;
}

export interface DashboardTabProps {
  velms: Velm[];
  onCreateVelm: () => void;
  onEditVelm: (velm: Velm) => void;
  onDeleteVelm: (velm: Velm) => void;
  onUpdateVelm: (velmId: string, changes: VelmChanges) => Promise<void>;
  /** Opens the create dialog on a stored mint that went out but was never finalized. */
  onFinishMint?: (record: BroadcastMintRecord) => void;
}

/** The pinning service's page where a user gets an API key. */
export const PINATA_KEYS_URL = 'https://app.pinata.cloud/developers/api-keys';

/** Announces to the page that a velm came or went (after a wallet import or a transfer). */
export function dispatchVelmPageEvent(name: 'velm-created' | 'velm-deleted', velmId: string): void {
  window.dispatchEvent(new CustomEvent(name, { detail: { velm_id: velmId } }));
}

export function ResetDialog({ velm, resetting, onCancel, onConfirm }: { velm: Velm; resetting: boolean; onCancel: () => void; onConfirm: () => void }) {
  return (
    <Dialog label={`Reset ${velm.name}?`} onClose={onCancel} busy={resetting}>
      <div className="modal-card glass-card">
        <h3 className="modal-heading">Reset {velm.name}?</h3>
        <p className="modal-text">This will reset the velm to a fresh state (like a new save slot).</p>
        <p className="modal-text">The following will be DELETED:</p>
        <ul className="modal-text">
          <li>All conversation blocks (except genesis)</li>
          <li>All relationships and evaluations</li>
          <li>All skill progress and history</li>
          <li>Semantic search index</li>
          <li>Snapshots and audio cache</li>
        </ul>
        <p className="modal-text">The genesis block, NFT info, and cryptographic identity will be preserved.</p>
        <div className="modal-actions">
          <GlassButton variant="ghost" size="sm" disabled={resetting} onClick={onCancel}>
            Cancel
          </GlassButton>
          <GlassButton variant="danger" size="sm" disabled={resetting} onClick={onConfirm}>
            {resetting ? 'Resetting...' : 'Reset Velm'}
          </GlassButton>
        </div>
      </div>
    </Dialog>
  );
}

/** The dashboard: every velm as a card or a row, with the account-wide actions. */
export function DashboardTab({ velms, onCreateVelm, onEditVelm, onDeleteVelm, onUpdateVelm, onFinishMint }: DashboardTabProps) {
  const userId = useAuthStore((s) => s.userId) ?? '';
  const password = useAuthStore((s) => s.password) ?? '';
  const dataDir = useAuthStore((s) => s.dataDir) ?? '';
  const stored = useVelmOrderStore((s) => s.orderByUser[userId]);
  const setVelmOrder = useVelmOrderStore((s) => s.setVelmOrder);
  const currentTab = useTabStore((s) => s.currentTab);
  const selection = useTabStore((s) => s.selectionByTab[s.currentTab]) ?? [];
  const toggleSelection = useTabStore((s) => s.toggleSelection);
  const switchTabAndSelect = useTabStore((s) => s.switchTabAndSelect);
  const wallets = useWalletStore((s) => s.wallets);
  const setBalance = useWalletStore((s) => s.setBalance);

  const [viewMode, setViewMode] = useState<'grid' | 'list'>('grid');
  const [search, setSearch] = useState('');
  const [pinataConfigured, setPinataConfigured] = useState<boolean | null>(null);
  const [resetTarget, setResetTarget] = useState<Velm | null>(null);
  const [resetting, setResetting] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  const refreshingRef = useRef(false);
  /** What the last load of the balances could not read, one line per velm. */
  const [balanceErrors, setBalanceErrors] = useState<string[]>([]);
  /** The user whose unloaded balances were loaded once when the dashboard first showed their velms. */
  const loadedFor = useRef<string | null>(null);
  const sweepForm = useSweepForm();
  const sweepingRef = useRef(false);
  const [sweepProgress, setSweepProgress] = useState<SweepAllProgress | null>(null);
  const { address: sweepAddress, sweeping } = sweepForm;
  const closing = useProgramClosing();
  const wallet = useFeatureApi('wallet-connection');
  const transferState = useTransfer({
    userId,
    password,
    wallet,
    onTransferred: () => {
      if (pinataConfigured !== true) return;
      // The account's one IPFS backup run (skipped while another backup runs), else a plain upload.
      const backups = featureApi('account-backup');
      void (backups ? backups.backupAccountToIpfs(true) : refreshIpfsBackup(userId, password, 'IPFS sync after transfer failed (non-fatal):'));
    },
  });
  const scanState = useWalletScan({ userId, password, pinataConfigured });
  // A velm that was sent away keeps its card until the finalization: it is found in the list.
  const finishTransfer = (record: BroadcastTransferRecord) => {
    const target = velms.find((v) => v.velm_id === record.velmId) ?? ({ velm_id: record.velmId, name: record.name } as Velm);
    transferState.resumeSent(target, record);
  };

  const ordered = useMemo(() => (userId ? orderVelms(velms, stored ?? []) : velms), [velms, stored, userId]);
  const shown = useMemo(() => filterVelms(ordered, search), [ordered, search]);
  const total = totalBalance(velms, wallets);
  const hasBalance = velms.some((v) => (wallets[v.velm_id]?.balance ?? 0) > 0);
  // A wallet whose balance is not loaded makes the total unknown: it is never shown as a sum that
  // counts that wallet as empty.
  const unloaded = unloadedWallets(velms, wallets);
  const unloadedNames = namesList(unloaded);
  const totalText = refreshing ? '...' : unloaded.length > 0 ? 'Not known yet' : `${formatBch(total)} BCH`;
  const totalTitle = unloaded.length > 0 ? `Balance not loaded yet: ${unloadedNames}. Press ↻ to load it.` : undefined;
  const sweepTitle = hasBalance
    ? unloaded.length > 0
      ? `Sweep all balances to one address (not loaded yet, so left out: ${unloadedNames})`
      : 'Sweep all balances to one address'
    : unloaded.length > 0
      ? `Balance not loaded yet: ${unloadedNames}. Press ↻ to load it first.`
      : 'No balance to sweep';

  // With no stored order, the loaded order becomes the user's order as soon as there is one.
  useEffect(() => {
    if (userId && velms.length > 0 && (stored ?? []).length === 0) setVelmOrder(userId, velms.map((v) => v.velm_id));
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs for a new user or count, not for every new velms array
  }, [userId, velms.length]);

  // Whether the pinning service's key is stored, on which the IPFS actions depend.
  useEffect(() => {
    if (!userId || !password) return;
    let live = true;
    void checkPinataConfigured(userId, password).then((configured) => {
      if (live) setPinataConfigured(configured);
    });
    return () => {
      live = false;
    };
  }, [userId, password]);

  const onMove = (activeId: string, overId: string) => {
    if (userId) setVelmOrder(userId, moveVelm(ordered.map((v) => v.velm_id), activeId, overId));
  };

  /**
   * Loads the balances of these velms' wallets, all at once. A reply that gives a readable balance
   * stores it, whatever its success; one without a balance, with one that cannot be read, or a call
   * that fails keeps what the store holds and is named under the total.
   */
  const loadBalances = async (of: Velm[]) => {
    if (refreshingRef.current || !userId || !password) return;
    refreshingRef.current = true;
    setRefreshing(true);
    const errors: string[] = [];
    try {
      await Promise.all(
        of
          .filter((v) => v.wallet_address)
          .map(async (v) => {
            try {
              const reply = readWalletReply(await command('get_wallet_info', { userId, velmId: v.velm_id, password }), v.wallet_address);
              const sats = reply.info.balance_sats;
              if (reply.info.balance_given && sats !== null) setBalance(v.velm_id, sats);
              else if (reply.info.balance_given) errors.push(`${v.name}: the balance could not be read`);
              else if (!reply.success) errors.push(`${v.name}: ${reply.error ?? 'the wallet could not be read'}`);
            } catch (error) {
              errors.push(`${v.name}: ${errorText(error)}`);
            }
          }),
      );
    } finally {
      refreshingRef.current = false;
      setRefreshing(false);
      setBalanceErrors(errors);
    }
  };
  const refreshBalances = () => loadBalances(velms);

  // When the dashboard first shows a user's velms, the balances nothing has loaded yet are loaded
  // once, so that the total is known without a press of ↻.
  useEffect(() => {
    if (!userId || !password || loadedFor.current === userId) return;
    const missing = unloadedWallets(velms, useWalletStore.getState().wallets);
    if (velms.length === 0) return;
    loadedFor.current = userId;
    if (missing.length > 0) void loadBalances(missing);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once per user, when their velms are first there
  }, [userId, password, velms]);

  const sweepAll = async () => {
    if (!sweepAddress || !userId || !password || sweepingRef.current) return;
    sweepingRef.current = true;
    sweepForm.setSweeping(true);
    sweepForm.setOutcome(null);
    const targets = sweepTargets(velms, (id) => useWalletStore.getState().wallets[id]?.balance);
    const outcome = await sweepAllOf(targets, {
      sweep: (velmId) => sweepVelmWallet({ userId, velmId, sweepAddress, password }),
      swept: (velmId) => setBalance(velmId, 0),
      progress: setSweepProgress,
    });
    setSweepProgress(null);
    sweepForm.setOutcome(outcome.line, outcome.details);
    sweepForm.setSweeping(false);
    sweepingRef.current = false;
  };

  const confirmReset = async () => {
    if (!resetTarget) return;
    const target = resetTarget;
    setResetting(true);
    try {
      const reply = await command('reset_velm', { userId, velmId: target.velm_id, password });
      if (reply?.success) {
        console.log(`Velm ${target.name} reset to fresh state`);
        await emit('velm-reset', { velmId: target.velm_id });
        window.location.reload();
      } else {
        console.error('Failed to reset velm:', reply?.error);
        window.alert(`Failed to reset velm: ${reply?.error ?? ''}`);
      }
    } catch (error) {
      window.alert(`Failed to reset velm: ${errorText(error)}`);
    } finally {
      setResetting(false);
      setResetTarget(null);
    }
  };

  const transfer = () => {
    if (transferState.reopenSent()) return;
    const velm = velms.find((v) => v.velm_id === selection[0]);
    if (!velm) return window.alert('Please select a Velm to transfer');
    if (!velm.nft_category_id) return window.alert('This Velm does not have an NFT. Please mint an NFT first before transferring.');
    if (pinataConfigured === false) {
      return window.alert(
        `Pinata API key not configured.\n\nTo transfer your Velm, you need to add your Pinata JWT in:\nSettings → API Keys → Pinata IPFS\n\nGet a free API key at: ${PINATA_KEYS_URL}`,
      );
    }
    transferState.openFor(velm);
  };
  const transferTitle =
    pinataConfigured === false
      ? '⚠️ Pinata API key required - Configure in Settings → API Keys'
      : selection.length === 0
        ? 'Select a Velm to transfer'
        : 'Transfer selected Velm to new owner';

  const itemProps = (velm: Velm) => ({
    velm,
    onDelete: () => onDeleteVelm(velm),
    onReset: () => setResetTarget(velm),
    onSelect: () => switchTabAndSelect('dashboard', velm.velm_id),
    getAvatarPath: (v: Velm) => getAvatarPath(v, userId, dataDir),
    toggleSelection,
    isSelected: selection.includes(velm.velm_id),
  });

  return (
    <div className="dashboard" data-view={viewMode} data-tab={currentTab}>
      <div className="dashboard-toolbar glass-card">
        <div className="dashboard-modes">
          <button type="button" className={`dashboard-mode${viewMode === 'grid' ? ' is-current' : ''}`} onClick={() => setViewMode('grid')}>
            🔲 Grid
          </button>
          <button type="button" className={`dashboard-mode${viewMode === 'list' ? ' is-current' : ''}`} onClick={() => setViewMode('list')}>
            ☰ List
          </button>
        </div>
        <input className="glass-input dashboard-search" placeholder="Search velms..." value={search} onChange={(e) => setSearch(e.target.value)} />
        <span className="dashboard-count text-tertiary">
          {shown.length} of {velms.length} velms
        </span>
        <span className="dashboard-spacer" />
        <GlassButton
          variant="secondary"
          size="sm"
          title="Scan your connected wallet for Velm NFTs"
          disabled={scanState.importing}
          onClick={() => scanState.setOpen(true)}
        >
          {scanState.importing ? 'Scanning...' : 'Scan Wallet'}
        </GlassButton>
        <GlassButton
          variant="secondary"
          size="sm"
          title={transferTitle}
          disabled={transferState.transferring || (selection.length === 0 && !transferState.sent)}
          onClick={transfer}
        >
          {transferState.transferring ? 'Transferring...' : 'Transfer'}
        </GlassButton>
        <Slot name="dashboard-backup-tools" pinataConfigured={pinataConfigured} />
        <GlassButton size="sm" onClick={onCreateVelm}>
          + New Velm
        </GlassButton>
        <div className="dashboard-balance">
          <div className="dashboard-balance-label">Total Balance</div>
          <div
            className={`dashboard-balance-total font-mono${hasBalance && unloaded.length === 0 ? ' has-balance' : ''}`}
            data-field="total-balance"
            title={totalTitle}
          >
            {totalText}
          </div>
          <button type="button" className="velm-card-icon-button" title="Refresh all balances" onClick={refreshBalances}>
            {refreshing ? '⟳' : '↻'}
          </button>
          {sweepForm.open ? (
            <span className="dashboard-sweep">
              <input
                autoFocus
                className="glass-input"
                placeholder="bitcoincash:q..."
                value={sweepAddress}
                onChange={(e) => sweepForm.setAddress(e.target.value)}
              />
              <button type="button" className="velm-card-icon-button" disabled={!sweepAddress || sweeping || closing} onClick={sweepAll}>
                {sweeping ? '...' : '✓'}
              </button>
              <button type="button" className="velm-card-icon-button" onClick={sweepForm.close}>
                ✕
              </button>
            </span>
          ) : (
            <GlassButton
              variant="ghost"
              size="sm"
              disabled={!hasBalance || closing}
              title={closing ? 'The program is closing' : sweepTitle}
              onClick={() => sweepForm.setOpen(true)}
            >
              ↓ Sweep All
            </GlassButton>
          )}
        </div>
        {balanceErrors.length > 0 && !refreshing && (
          <div className="text-error" role="status" data-field="balance-errors">
            Balance not loaded: {balanceErrors.join('; ')}
          </div>
        )}
        {sweepProgress && (
          <div className="text-tertiary" role="status" data-field="sweep-progress">
            Sweeping {sweepProgress.index} of {sweepProgress.total}: {sweepProgress.name}…
          </div>
        )}
        {sweepForm.outcome && <SweepOutcome line={sweepForm.outcome} details={sweepForm.details} />}
      </div>

      <UnfinishedBroadcastsOffer userId={userId} onFinishMint={(r) => onFinishMint?.(r)} onFinishTransfer={finishTransfer} />

      {pinataConfigured === false && (
        <div className="dashboard-banner glass-card">
          <span>⚠️</span>
          <div>
            <strong>Pinata API Key Required</strong>
            <p>To sync or transfer Velms to IPFS, add your Pinata JWT in Settings → API Keys.</p>
          </div>
          <button
            type="button"
            className="dashboard-link"
            onClick={() => void shellOpen(PINATA_KEYS_URL).catch((e) => console.error('Failed to open URL:', errorText(e)))}
          >
            Get a free API key →
          </button>
        </div>
      )}

      {velms.length === 0 ? (
        <div className="dashboard-empty glass-card">
          <div className="dashboard-empty-icon">🤖</div>
          <h2>No Velms Yet</h2>
          <p>Create your first Velm to get started with AI conversations</p>
          <GlassButton onClick={onCreateVelm}>+ Create Your First Velm</GlassButton>
        </div>
      ) : shown.length === 0 ? (
        <div className="dashboard-no-match text-tertiary">No velms match "{search}"</div>
      ) : (
        <VelmBoard
          velms={shown}
          view={viewMode}
          onMove={onMove}
          renderItem={(velm, handle) =>
            viewMode === 'grid' ? (
              <VelmCard
                {...itemProps(velm)}
                allVelms={velms}
                onEdit={() => onEditVelm(velm)}
                onUpdateConfig={onUpdateVelm}
                dragHandleProps={handle}
              />
            ) : (
              <VelmListRow {...itemProps(velm)} dragHandleProps={handle} />
            )
          }
        />
      )}

      {resetTarget && (
        <ResetDialog velm={resetTarget} resetting={resetting} onCancel={() => setResetTarget(null)} onConfirm={confirmReset} />
      )}
      {transferState.open && <TransferVelmDialog state={transferState} />}
      {scanState.open && <ScanWalletDialog state={scanState} />}
    </div>
  );
}
