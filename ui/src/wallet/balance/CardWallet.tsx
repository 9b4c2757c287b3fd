// A velm card's wallet box: the balance (loaded when the card's blockchain face is shown and nothing
// is cached) and its "Sweep Funds" form.
import { useEffect, useState } from 'react';
import { velmColor } from '../../common/color';
import { SWEEP_OPENER } from '../../common/focus';
import { errorText } from '../../shell/bridge';
import { useProgramClosing } from '../../shell/ClosingStore';
import { command } from '../../shell/commands';
import type { VelmCardWalletProps } from '../../shell/slotProps';
import { useWalletStore } from '../../shell/WalletStore';
import { formatBch } from '../tab/amount';
import { readWalletReply } from '../walletInfo';
import { cardSweepLine, sweepVelmWallet, useSweepForm } from './sweep';
import { rereadBalance } from './useBalances';
import { SweepFields, SweepOutcome } from './SweepOutcome';
import './balance.css';

export function CardWallet({ velm, shown, userId, password }: VelmCardWalletProps) {
  const color = velmColor(velm.favorite_color);
  const balance = useWalletStore((s) => s.wallets[velm.velm_id]?.balance ?? null);
  const setBalance = useWalletStore((s) => s.setBalance);
  const [loading, setLoading] = useState(false);
  /** Why the last load gave no balance (a refused call, or a balance that could not be read). */
  const [unknownWhy, setUnknownWhy] = useState<string | null>(null);
  const sweepForm = useSweepForm();
  const { address: sweepAddress } = sweepForm;
  const closing = useProgramClosing();

  // The balance loads when the face is shown and nothing is cached.
  useEffect(() => {
    if (!shown || !velm.wallet_address || balance !== null || !userId || !password) return;
    let live = true;
    setLoading(true);
    (async () => {
      try {
        const reply = readWalletReply(await command('get_wallet_info', { userId, velmId: velm.velm_id, password }), velm.wallet_address);
        if (!live) return;
        const sats = reply.success ? reply.info.balance_sats : null;
        if (sats !== null) {
          setUnknownWhy(null);
          setBalance(velm.velm_id, sats);
        } else {
          const why = reply.success ? 'The balance in the reply could not be read.' : (reply.error ?? 'The wallet could not be read.');
          setUnknownWhy(why);
          console.warn('Failed to fetch wallet balance:', why);
        }
      } catch (error) {
        if (live) setUnknownWhy(errorText(error));
        console.error('Failed to fetch wallet balance:', errorText(error));
      } finally {
        if (live) setLoading(false);
      }
    })();
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- loads when shown and again only when the velm's wallet or the account changes
  }, [shown, velm.velm_id, velm.wallet_address, userId, password]);

  const sweep = async () => {
    if (!sweepAddress || !userId || !password) return;
    sweepForm.setSweeping(true);
    sweepForm.setOutcome(null);
    try {
      const result = await sweepVelmWallet({ userId, velmId: velm.velm_id, sweepAddress, password });
      const { line, details } = cardSweepLine(result, velm.name);
      sweepForm.setOutcome(line, details);
      if (result.kind === 'done') {
        setBalance(velm.velm_id, 0);
        sweepForm.setAddress('');
      } else if (result.kind === 'done-unknown' || result.kind === 'unsure') {
        // Done by an amount not known, or maybe done: the balance is read again, never set to a guess.
        if (result.kind === 'done-unknown') sweepForm.setAddress('');
        void rereadBalance(velm.velm_id, userId, password).then(setUnknownWhy);
      }
    } catch (error) {
      sweepForm.setOutcome(`✗ ${errorText(error)}`);
    } finally {
      sweepForm.setSweeping(false);
    }
  };

  if (!velm.wallet_address) return null;
  return (
    <div className="velm-card-wallet" style={{ background: `${color}15`, border: `1px solid ${color}40`, boxShadow: `0 0 20px ${color}20` }}>
      <div className="velm-card-wallet-heading">Wallet</div>
      <div
        className="velm-card-wallet-balance font-mono"
        style={{ color }}
        data-field="balance"
        title={!loading && balance === null && unknownWhy ? `Balance unknown: ${unknownWhy}` : undefined}
      >
        {loading ? '…' : balance !== null ? `${formatBch(balance)} BCH` : unknownWhy ? 'unknown' : '…'}
      </div>
      {sweepForm.open ? (
        <div className="velm-card-sweep">
          <SweepFields
            form={sweepForm}
            onSweep={sweep}
            closing={closing}
            confirm={{ className: 'glass-button glass-button-sm', label: 'Confirm Sweep', busyLabel: 'Sweeping...' }}
          />
        </div>
      ) : (
        <button
          type="button"
          className={`glass-button glass-button-ghost glass-button-sm ${SWEEP_OPENER}`}
          disabled={!(balance !== null && balance > 0) || loading || closing}
          onClick={() => sweepForm.setOpen(true)}
        >
          ↓ Sweep Funds
        </button>
      )}
      {sweepForm.outcome && <SweepOutcome line={sweepForm.outcome} details={sweepForm.details} />}
    </div>
  );
}
