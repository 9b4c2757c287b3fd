// The dashboard's total balance: loading the wallets' balances, what the total can say, and the
// "Sweep All" that empties every wallet with a balance into one address.
import { useEffect, useRef, useState } from 'react';
import { errorText } from '../../shell/bridge';
import { command } from '../../shell/commands';
import type { Velm } from '../../shell/generated/commands';
import { useWalletStore } from '../../shell/WalletStore';
import { readWalletReply } from '../walletInfo';
import { namesList, totalBalance, unloadedWallets } from './balances';
import { sweepVelmWallet, useSweepForm } from './sweep';
import { sweepAll as sweepAllOf, sweepTargets, type SweepAllProgress } from './sweepAll';

/**
 * The balances of these velms' wallets as the store holds them. When the dashboard first shows a
 * user's velms, the balances nothing has loaded yet are loaded once, so that the total is known
 * without a press of ↻.
 */
export function useBalances(velms: Velm[], userId: string, password: string) {
  const wallets = useWalletStore((s) => s.wallets);
  const setBalance = useWalletStore((s) => s.setBalance);
  const [refreshing, setRefreshing] = useState(false);
  const refreshingRef = useRef(false);
  /** What the last load of the balances could not read, one line per velm. */
  const [errors, setErrors] = useState<string[]>([]);
  /** The user whose unloaded balances were loaded once when the dashboard first showed their velms. */
  const loadedFor = useRef<string | null>(null);

  /**
   * Loads the balances of these velms' wallets, all at once. A reply that says it succeeded and gives
   * a readable balance stores it; one that says it failed (whatever balance it carries), one with a
   * balance that cannot be read, or a call that fails keeps what the store holds and is named under
   * the total.
   */
  const load = async (of: Velm[]) => {
    if (refreshingRef.current || !userId || !password) return;
    refreshingRef.current = true;
    setRefreshing(true);
    const failed: string[] = [];
    try {
      await Promise.all(
        of
          .filter((v) => v.wallet_address)
          .map(async (v) => {
            try {
              const reply = readWalletReply(await command('get_wallet_info', { userId, velmId: v.velm_id, password }), v.wallet_address);
              if (!reply.success) {
                failed.push(`${v.name}: ${reply.error ?? 'the wallet could not be read'}`);
                return;
              }
              const sats = reply.info.balance_sats;
              if (reply.info.balance_given && sats !== null) setBalance(v.velm_id, sats);
              else if (reply.info.balance_given) failed.push(`${v.name}: the balance could not be read`);
            } catch (error) {
              failed.push(`${v.name}: ${errorText(error)}`);
            }
          }),
      );
    } finally {
      refreshingRef.current = false;
      setRefreshing(false);
      setErrors(failed);
    }
  };

  useEffect(() => {
    if (!userId || !password || loadedFor.current === userId) return;
    const missing = unloadedWallets(velms, useWalletStore.getState().wallets);
    if (velms.length === 0) return;
    loadedFor.current = userId;
    if (missing.length > 0) void load(missing);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once per user, when their velms are first there
  }, [userId, password, velms]);

  // A wallet whose balance is not loaded makes the total unknown: it is never shown as a sum that
  // counts that wallet as empty.
  const unloaded = unloadedWallets(velms, wallets);
  return {
    total: totalBalance(velms, wallets),
    hasBalance: velms.some((v) => (wallets[v.velm_id]?.balance ?? 0) > 0),
    unloaded,
    unloadedNames: namesList(unloaded),
    refreshing,
    errors,
    refresh: () => load(velms),
  };
}

/**
 * Reads one velm's balance again (after a sweep whose amount is not known): the store holds the
 * balance the wallet now reports, or none when it cannot be read, never a number made up here.
 */
export async function rereadBalance(velmId: string, userId: string, password: string): Promise<string | null> {
  const { setBalance } = useWalletStore.getState();
  setBalance(velmId, null);
  try {
    const reply = readWalletReply(await command('get_wallet_info', { userId, velmId, password }), null);
    const sats = reply.success ? reply.info.balance_sats : null;
    setBalance(velmId, sats);
    if (sats !== null) return null;
    return reply.success ? 'The balance in the reply could not be read.' : (reply.error ?? 'The wallet could not be read.');
  } catch (error) {
    console.error('Failed to read the wallet balance again:', errorText(error));
    return errorText(error);
  }
}

/** "Sweep All": the form, the progress through the wallets, and the sweep itself. */
export function useSweepAll(velms: Velm[], userId: string, password: string) {
  const setBalance = useWalletStore((s) => s.setBalance);
  const form = useSweepForm();
  const sweepingRef = useRef(false);
  const [progress, setProgress] = useState<SweepAllProgress | null>(null);

  const sweep = async () => {
    if (!form.address || !userId || !password || sweepingRef.current) return;
    sweepingRef.current = true;
    form.setSweeping(true);
    form.setOutcome(null);
    try {
      const targets = sweepTargets(velms, (id) => useWalletStore.getState().wallets[id]?.balance);
      const outcome = await sweepAllOf(targets, {
        sweep: (velmId) => sweepVelmWallet({ userId, velmId, sweepAddress: form.address, password }),
        swept: (velmId) => setBalance(velmId, 0),
        reread: (velmId) => void rereadBalance(velmId, userId, password),
        progress: setProgress,
      });
      form.setOutcome(outcome.line, outcome.details);
    } catch (error) {
      form.setOutcome(`✗ ${errorText(error)}`);
    } finally {
      // Whatever happened, the form can be used again.
      setProgress(null);
      form.setSweeping(false);
      sweepingRef.current = false;
    }
  };
  return { form, progress, sweep };
}
