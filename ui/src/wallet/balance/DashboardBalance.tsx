import { SWEEP_OPENER } from '../../common/focus';
import { GlassButton } from '../../common/GlassButton';
import type { DashboardBalanceProps } from '../../shell/slotProps';
import { useProgramClosing } from '../../shell/ClosingStore';
import { formatBch } from '../tab/amount';
import { namesList } from './balances';
import { SweepFields, SweepOutcome } from './SweepOutcome';
import './balance.css';
import { useBalances, useSweepAll } from './useBalances';

/** The toolbar's total balance with ↻ and "Sweep All", and under it what the last load or sweep said. */
export function DashboardBalance({ velms, userId, password }: DashboardBalanceProps) {
  const balances = useBalances(velms, userId, password);
  const { form, progress, sweep } = useSweepAll(velms, userId, password);
  const closing = useProgramClosing();
  const { hasBalance, unloaded, unloadedNames, refreshing, failed } = balances;

  // An unknown balance says why: being read ("..."), or a read that failed.
  const failedNames = namesList(failed);
  const totalText =
    refreshing || balances.reading ? '...' : failed.length > 0 ? 'Read failed' : unloaded.length > 0 ? 'Not known yet' : `${formatBch(balances.total)} BCH`;
  const unknownWhy = failed.length > 0 ? `Balance could not be read: ${failedNames}` : `Balance not loaded yet: ${unloadedNames}`;
  const totalTitle = unloaded.length > 0 ? `${unknownWhy}. ${failed.length > 0 ? 'Press ↻ to try again.' : 'Press ↻ to load it.'}` : undefined;
  const sweepTitle = hasBalance
    ? unloaded.length > 0
      ? `Sweep all balances to one address (${failed.length > 0 ? 'not read' : 'not loaded yet'}, so left out: ${failed.length > 0 ? failedNames : unloadedNames})`
      : 'Sweep all balances to one address'
    : unloaded.length > 0
      ? `${unknownWhy}. ${failed.length > 0 ? 'Press ↻ to try again first.' : 'Press ↻ to load it first.'}`
      : 'No balance to sweep';

  return (
    <>
      <div className="dashboard-balance">
        <div className="dashboard-balance-label">Total Balance</div>
        <div
          className={`dashboard-balance-total font-mono${hasBalance && unloaded.length === 0 ? ' has-balance' : ''}`}
          data-field="total-balance"
          title={totalTitle}
        >
          {totalText}
        </div>
        <button type="button" className="velm-card-icon-button" title="Refresh all balances" onClick={balances.refresh}>
          {refreshing ? '⟳' : '↻'}
        </button>
        {form.open ? (
          <span className="dashboard-sweep">
            <SweepFields
              form={form}
              onSweep={sweep}
              closing={closing}
              confirm={{ className: 'glass-button glass-button-sm dashboard-sweep-confirm', label: '✓', busyLabel: '...', title: 'Sweep all balances to this address' }}
              autoFocus
            />
          </span>
        ) : (
          <GlassButton
            variant="ghost"
            size="sm"
            disabled={!hasBalance || closing}
            title={closing ? 'The program is closing' : sweepTitle}
            onClick={() => form.setOpen(true)}
            className={SWEEP_OPENER}
          >
            ↓ Sweep All
          </GlassButton>
        )}
      </div>
      {balances.errors.length > 0 && !refreshing && (
        <div className="text-error" role="status" data-field="balance-errors">
          Balance not loaded: {balances.errors.join('; ')}
        </div>
      )}
      {progress && (
        <div className="text-tertiary" role="status" data-field="sweep-progress">
          Sweeping {progress.index} of {progress.total}: {progress.name}…
        </div>
      )}
      {form.outcome && <SweepOutcome line={form.outcome} details={form.details} />}
    </>
  );
}
