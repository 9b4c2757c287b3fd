import { useEffect, useId, useMemo, useState } from 'react';
import { GlassButton } from '../common/GlassButton';
import { useAuthStore } from '../shell/AuthStore';
import { emit, errorText, shellOpen } from '../shell/bridge';
import { command } from '../shell/commands';
import { featureApi, useFeatureApi } from '../shell/featureApis';
import type { Velm } from '../shell/generated/commands';
import { useTabStore } from '../shell/TabStore';
import { Slot } from '../shell/slots';
import type { BroadcastTransferRecord, BroadcastMintRecord } from './broadcasts';
import { filterVelms, getAvatarPath } from './dashboard/helpers';
import { ResetDialog } from './dashboard/ResetDialog';
import { UnfinishedBroadcastsOffer } from './dashboard/UnfinishedBroadcastsOffer';
import { VelmBoard } from './dashboard/VelmBoard';
import { VelmCard } from './dashboard/VelmCard';
import { moveVelm, orderVelms, useVelmOrderStore } from './dashboard/VelmOrderStore';
import { VelmListRow } from './dashboard/VelmListRow';
import { checkPinataConfigured } from './pinataKey';
import { refreshIpfsBackup } from './scan/ipfsBackup';
import { ScanWalletDialog } from './scan/ScanWalletDialog';
import { useWalletScan } from './scan/useWalletScan';
import { TransferVelmDialog } from './transfer/TransferVelmDialog';
import { useTransfer } from './transfer/useTransfer';
import './dashboard/dashboard.css';
import { counted } from '../common/counted';
import { FieldLabel } from '../common/FieldLabel';
import { NoticeView, useNotice } from '../common/notice';

// How long the outcome of an import from the wallet stays over the dashboard after its dialog closed.
const IMPORT_NOTICE_MS = 8000;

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

  const [viewMode, setViewMode] = useState<'grid' | 'list'>('grid');
  const [search, setSearch] = useState('');
  const searchId = useId();
  const [pinataConfigured, setPinataConfigured] = useState<boolean | null>(null);
  const [resetTarget, setResetTarget] = useState<Velm | null>(null);
  const [resetting, setResetting] = useState(false);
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
  const [importNotice, showImportNotice] = useNotice(IMPORT_NOTICE_MS);
  const scanState = useWalletScan({
    userId,
    password,
    pinataConfigured,
    onImported: (outcome, failed) => showImportNotice(outcome, failed ? 'error' : 'success'),
  });
  // A velm that was sent away keeps its card until the finalization: it is found in the list.
  const finishTransfer = (record: BroadcastTransferRecord) => {
    const target = velms.find((v) => v.velm_id === record.velmId) ?? ({ velm_id: record.velmId, name: record.name } as Velm);
    transferState.resumeSent(target, record);
  };

  const ordered = useMemo(() => (userId ? orderVelms(velms, stored ?? []) : velms), [velms, stored, userId]);
  const shown = useMemo(() => filterVelms(ordered, search), [ordered, search]);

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

  // The velm Transfer acts on: the first selected one that is listed (a transferred or deleted velm
  // may still be named by the selection).
  const transferTarget = selection.map((id) => velms.find((v) => v.velm_id === id)).find((v) => v !== undefined);
  const transfer = () => {
    if (transferState.reopenSent()) return;
    const velm = transferTarget;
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
      : !transferTarget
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
        <FieldLabel htmlFor={searchId}>Search</FieldLabel>
        <input id={searchId} className="glass-input dashboard-search" placeholder="Search velms..." value={search} onChange={(e) => setSearch(e.target.value)} />
        <span className="dashboard-count text-tertiary">
          {shown.length} of {counted(velms.length, 'velm')}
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
          disabled={transferState.transferring || (!transferTarget && !transferState.sent)}
          onClick={transfer}
        >
          {transferState.transferring ? 'Transferring...' : 'Transfer'}
        </GlassButton>
        <Slot name="dashboard-backup-tools" pinataConfigured={pinataConfigured} />
        <GlassButton size="sm" onClick={onCreateVelm}>
          + New Velm
        </GlassButton>
        <Slot name="dashboard-balance" velms={velms} userId={userId} password={password} />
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
      <NoticeView notice={importNotice} />
    </div>
  );
}
