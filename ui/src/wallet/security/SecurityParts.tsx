// The sections of the wallet security dialog.
import { useId, useRef } from 'react';
import type { Velm } from '../../shell/generated/commands';
import { formatSats } from './format';
import type { useOwnerKey } from './useOwnerKey';
import type { usePendingSpends } from './usePendingSpends';
import { useProgramClosing } from '../../shell/ClosingStore';
import { useSpendFocus } from '../spendFocus';

type KeyForm = ReturnType<typeof useOwnerKey>;

function Eye({ shown, onToggle }: { shown: boolean; onToggle: () => void }) {
  return (
    <button type="button" className="velm-card-icon-button" aria-label={shown ? 'Hide' : 'Show'} onClick={onToggle}>
      {shown ? '🙈' : '👁'}
    </button>
  );
}

export function OwnerKeySection({ nftAddress, hasKey, form }: { nftAddress: string; hasKey: boolean; form: KeyForm }) {
  // The chosen tab's own text names the field under it.
  const seedTab = useId();
  const wifTab = useId();
  return (
    <section className="wallet-security-section">
      <h4>Owner Private Key</h4>
      <div className="wallet-security-address font-mono">Owner Address: {nftAddress}</div>
      {hasKey ? (
        <div className="wallet-security-row">
          <span className="text-success">✓ Key stored for this address</span>
          <button type="button" className="glass-button glass-button-danger glass-button-sm" disabled={form.deleting} onClick={() => void form.deleteKey()}>
            {form.deleting ? '...' : 'Delete'}
          </button>
        </div>
      ) : (
        <>
          <div className="wallet-security-tabs" role="tablist">
            <button type="button" role="tab" id={seedTab} aria-selected={form.tab === 'seed'} onClick={() => form.setTab('seed')}>
              Seed Phrase
            </button>
            <button type="button" role="tab" id={wifTab} aria-selected={form.tab === 'wif'} onClick={() => form.setTab('wif')}>
              WIF Key
            </button>
          </div>
          {form.tab === 'seed' ? (
            <>
              <div className="wallet-security-row">
                <textarea
                  className={`glass-input${form.showSeed ? '' : ' wallet-security-masked'}`}
                  rows={3}
                  autoComplete="off"
                  spellCheck={false}
                  aria-labelledby={seedTab}
                  placeholder="Enter your 12-word seed phrase from Cashonize..."
                  value={form.seed}
                  onChange={(e) => form.setSeed(e.target.value)}
                />
                <Eye shown={form.showSeed} onToggle={() => form.setShowSeed(!form.showSeed)} />
              </div>
              <button type="button" className="glass-button glass-button-sm" disabled={form.saving || !form.seed.trim()} onClick={form.importSeed}>
                {form.saving ? 'Deriving key...' : 'Import from Seed Phrase'}
              </button>
              <p className="text-tertiary wallet-security-note">
                Your seed phrase is used locally to derive the private key. It is never sent anywhere.
              </p>
            </>
          ) : (
            <div className="wallet-security-row">
              <input
                className="glass-input"
                type={form.showWif ? 'text' : 'password'}
                autoComplete="off"
                aria-labelledby={wifTab}
                placeholder="Enter WIF private key..."
                value={form.wif}
                onChange={(e) => form.setWif(e.target.value)}
              />
              <Eye shown={form.showWif} onToggle={() => form.setShowWif(!form.showWif)} />
              <button type="button" className="glass-button glass-button-sm" disabled={form.saving || !form.wif} onClick={form.saveWif}>
                {form.saving ? '...' : 'Save'}
              </button>
            </div>
          )}
        </>
      )}
    </section>
  );
}

interface WhitelistProps {
  name: string;
  hasKey: boolean;
  candidates: Velm[];
  list: string[];
  /** Entries that are no candidate's wallet, with the loaded velm the address belongs to (null: gone). */
  stale: Array<{ address: string; name: string | null }>;
  onToggle: (address: string, on: boolean) => void;
  onRemove: (address: string) => void;
}

export function WhitelistSection({ name, hasKey, candidates, list, stale, onToggle, onRemove }: WhitelistProps) {
  return (
    <section className="wallet-security-section">
      <h4>Auto-Send Whitelist</h4>
      <p className="text-tertiary">{name} can send BCH to these Velms without your approval:</p>
      {!hasKey ? (
        <p className="text-tertiary">Store owner key first to enable auto-send whitelist.</p>
      ) : (
        <div className="wallet-security-list">
          {candidates.length === 0 && <p className="text-tertiary">No other Velms with wallets to whitelist.</p>}
          {candidates.map((v) => (
            <label key={v.velm_id} className="wallet-security-candidate">
              <input
                type="checkbox"
                checked={list.includes(v.wallet_address as string)}
                onChange={(e) => onToggle(v.wallet_address as string, e.target.checked)}
              />
              <span>{v.name}</span>
              <span className="font-mono text-tertiary">{v.wallet_address}</span>
            </label>
          ))}
        </div>
      )}
      {/* Entries that are no candidate's wallet can still be paid automatically: shown so they can be
          removed, named by their velm where it is loaded. */}
      {stale.map(({ address, name: owner }) => (
        <div key={address} className="wallet-security-candidate wallet-security-stale" data-field="stale-entry">
          {owner !== null ? <span>{owner}</span> : <span className="text-warning wallet-security-gone">Velm gone</span>}
          <span className="font-mono text-tertiary">{address}</span>
          <button type="button" className="glass-button glass-button-ghost glass-button-sm" onClick={() => onRemove(address)}>
            Remove
          </button>
        </div>
      ))}
    </section>
  );
}

type Listed = ReturnType<typeof usePendingSpends>['pending'][number];

const NO_SESSION = 'Connect the wallet that owns this velm';

function SpendRow({ item, spends }: { item: Listed; spends: ReturnType<typeof usePendingSpends> }) {
  const closing = useProgramClosing();
  const whyId = `connect-why-${useId()}`;
  const { spend, offer } = item;
  const busy = spends.approving === spend.tx_id || spends.rejecting === spend.tx_id || closing || offer.kind === 'approving';
  // Reject is offered on every spend, also one whose approval is under way elsewhere (another
  // window or run: its approval may still finish); only this view's own approval holds it back.
  const rejectHeld = spends.approving === spend.tx_id || spends.rejecting === spend.tx_id || closing;
  return (
    <div className="wallet-security-spend" data-field="pending-spend" data-tx-id={spend.tx_id} data-offer={offer.kind}>
      <span className="font-mono">{typeof spend.total_amount === 'number' ? `${formatSats(spend.total_amount)} BCH` : 'Amount unknown'}</span>
      <span className="font-mono text-tertiary">{spend.outputs?.[0]?.address ?? ''}</span>
      {spend.memo && <span className="text-tertiary">{spend.memo}</span>}
      {offer.kind === 'offered' ? (
        <>
          <button
            type="button"
            className="glass-button glass-button-sm"
            disabled={busy || spends.approving !== null || !spends.hasSession}
            title={spends.hasSession ? undefined : NO_SESSION}
            aria-describedby={spends.hasSession ? undefined : whyId}
            onClick={() => void spends.approve(spend)}
          >
            {spends.approving === spend.tx_id ? '...' : spends.hasSession ? '📱 Approve' : '📱 Connect'}
          </button>
          {/* Why Connect cannot be pressed, beside it and not only in its tooltip. */}
          {!spends.hasSession && (
            <span id={whyId} className="text-tertiary wallet-security-why" data-field="connect-why">
              {NO_SESSION}
            </span>
          )}
        </>
      ) : (
        'text' in offer && (
          <span className="text-tertiary wallet-security-state" role="status" data-field="approval-state">
            {offer.text}
          </span>
        )
      )}
      {(offer.kind === 'sent' || offer.kind === 'maybe') && (
        <button type="button" className="glass-button glass-button-ghost glass-button-sm" disabled={closing} onClick={() => void spends.dismiss(spend)}>
          Dismiss
        </button>
      )}
      <button type="button" className="velm-card-icon-button" disabled={rejectHeld} aria-label="Reject" title="Reject" onClick={() => void spends.reject(spend)}>
        {spends.rejecting === spend.tx_id ? '...' : '✕'}
      </button>
    </div>
  );
}

export function PendingSection({ spends }: { spends: ReturnType<typeof usePendingSpends> }) {
  const section = useRef<HTMLElement>(null);
  useSpendFocus(section);
  return (
    <section className="wallet-security-section" ref={section} tabIndex={-1}>
      <h4>Pending Spends</h4>
      {spends.error && (
        <div className="text-error" data-field="pending-error" data-spend-outcome tabIndex={-1}>
          {spends.error}
        </div>
      )}
      {spends.done && (
        <div className="text-success" role="status" data-field="pending-done" data-spend-outcome tabIndex={-1}>
          {spends.done}
        </div>
      )}
      {spends.pending.length === 0 ? (
        <p className="text-tertiary">No spends wait for your approval.</p>
      ) : (
        spends.pending.map((item) => <SpendRow key={item.spend.tx_id} item={item} spends={spends} />)
      )}
    </section>
  );
}
