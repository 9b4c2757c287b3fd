// The dashboard's total balance: loading the wallets' balances, what the total can say, and the
// "Sweep All" that empties every wallet with a balance into one address.
import { useEffect, useRef, useState } from 'react';
import { errorText } from '../../shell/bridge';
import { command } from '../../shell/commands';
import type { Velm } from '../../shell/generated/commands';
import { onWalletChanged, useWalletStore } from '../../shell/WalletStore';
import { readWalletReply } from '../walletInfo';
import { namesList, totalBalance, unloadedWallets } from './balances';
import { sweepVelmWallet, useSweepForm } from './sweep';
import { sweepAll as sweepAllOf, sweepTargets, type SweepAllProgress } from './sweepAll';

/** What one read of a wallet's balance gave: the balance, or why it gave none. */
type BalanceRead = { sats: number } | { failed: string };

/**
 * The balances of these velms' wallets as the store holds them. A wallet whose balance the store
 * does not hold is read (when the dashboard first shows a user's velms, and again whenever an act
 * drops it), so that the total is known without a press of ↻; an act that changed a wallet has it
 * read again. One read per wallet runs at a time: a change while it runs makes its reply stale
 * (dropped) and reads the wallet again once it has settled.
 */
export function useBalances(velms: Velm[], userId: string, password: string) {
  const wallets = useWalletStore((s) => s.wallets);
  const setBalance = useWalletStore((s) => s.setBalance);
  const [refreshing, setRefreshing] = useState(false);
  const refreshingRef = useRef(false);
  /** Why the last read of a wallet gave no balance, by velm; a read that gave one clears it. */
  const [failures, setFailures] = useState<Record<string, string>>({});
  /** The wallets whose balance is being read. */
  const [reading, setReading] = useState<ReadonlySet<string>>(() => new Set());
  const reads = useRef(new Map<string, Promise<void>>());
  const again = useRef(new Set<string>());
  /** How many acts have changed each wallet; a reply begun under another count is stale. */
  const changes = useRef(new Map<string, number>());
  const account = useRef({ userId, password });
  account.current = { userId, password };
  const velmsRef = useRef(velms);
  velmsRef.current = velms;

  /**
   * Reads one wallet. A reply that says it succeeded and gives a readable balance gives it; one that
   * says it failed (whatever balance it carries), one without a readable balance, or a call that
   * fails gives the reason, and the store keeps what it holds.
   */
  const readBalance = async (v: Velm): Promise<BalanceRead> => {
    const { userId: user, password: pw } = account.current;
    try {
      const reply = readWalletReply(await command('get_wallet_info', { userId: user, velmId: v.velm_id, password: pw }), v.wallet_address);
      if (!reply.success) return { failed: reply.error ?? 'the wallet could not be read' };
      const sats = reply.info.balance_sats;
      if (reply.info.balance_given && sats !== null) return { sats };
      return { failed: reply.info.balance_given ? 'the balance could not be read' : 'the reply gave no balance' };
    } catch (error) {
      return { failed: errorText(error) };
    }
  };

  /** Reads this wallet, or (while a read of it runs) once more after that one; settles when done. */
  const read = (v: Velm): Promise<void> => {
    const id = v.velm_id;
    const running = reads.current.get(id);
    if (running) {
      again.current.add(id);
      return running;
    }
    const run = (async () => {
      setReading((s) => new Set(s).add(id));
      try {
        do {
          again.current.delete(id);
          if (!account.current.userId || !account.current.password) break;
          const mark = changes.current.get(id) ?? 0;
          const user = account.current.userId;
          const outcome = await readBalance(velmsRef.current.find((x) => x.velm_id === id) ?? v);
          if (user !== account.current.userId) {
            again.current.add(id);
            continue;
          }
          if (mark !== (changes.current.get(id) ?? 0)) continue;
          if ('sats' in outcome) setBalance(id, outcome.sats);
          setFailures((f) => {
            const { [id]: _gone, ...rest } = f;
            return 'failed' in outcome ? { ...rest, [id]: outcome.failed } : rest;
          });
        } while (again.current.has(id));
      } finally {
        reads.current.delete(id);
        setReading((s) => {
          const next = new Set(s);
          next.delete(id);
          return next;
        });
      }
    })();
    reads.current.set(id, run);
    return run;
  };
  const readRef = useRef(read);
  readRef.current = read;

  /** Reads these velms' wallets, all at once; ↻ shows "⟳" until every read has settled. */
  const load = async (of: Velm[]) => {
    if (refreshingRef.current || !userId || !password) return;
    refreshingRef.current = true;
    setRefreshing(true);
    try {
      await Promise.all(of.filter((v) => v.wallet_address).map((v) => read(v)));
    } finally {
      refreshingRef.current = false;
      setRefreshing(false);
    }
  };
  const loadRef = useRef(load);
  loadRef.current = load;

  // Another account's reasons are not this one's.
  useEffect(() => setFailures({}), [userId]);

  // An act that changed a wallet has it read again (and its reply under way is stale).
  useEffect(
    () =>
      onWalletChanged((id) => {
        changes.current.set(id, (changes.current.get(id) ?? 0) + 1);
        const v = velmsRef.current.find((x) => x.velm_id === id && x.wallet_address);
        if (v && account.current.userId && account.current.password) void readRef.current(v);
      }),
    [],
  );

  // A wallet whose balance is not held, whose read did not fail and that is not being read, is read.
  useEffect(() => {
    if (!userId || !password) return;
    const missing = unloadedWallets(velms, wallets).filter((v) => !(v.velm_id in failures) && !reads.current.has(v.velm_id));
    if (missing.length === 0) return;
    if (refreshingRef.current) missing.forEach((v) => void readRef.current(v));
    else void loadRef.current(missing);
  }, [userId, password, velms, wallets, failures]);

  // A wallet whose balance is not loaded makes the total unknown: it is never shown as a sum that
  // counts that wallet as empty. It is unknown while it is read, or because its read failed.
  const unloaded = unloadedWallets(velms, wallets);
  const failed = unloaded.filter((v) => v.velm_id in failures && !reading.has(v.velm_id));
  return {
    total: totalBalance(velms, wallets),
    hasBalance: velms.some((v) => (wallets[v.velm_id]?.balance ?? 0) > 0),
    unloaded,
    unloadedNames: namesList(unloaded),
    /** The unloaded wallets whose last read failed (none of them being read again). */
    failed,
    /** Some unloaded wallet is being read. */
    reading: unloaded.some((v) => reading.has(v.velm_id)),
    refreshing,
    errors: velms.filter((v) => v.velm_id in failures).map((v) => `${v.name}: ${failures[v.velm_id]}`),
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
        // A sweep whose amount is not known has already dropped the balance and said the wallet
        // changed (sweepVelmWallet): the dashboard reads it again on that, so no step of its own.
        swept: (velmId) => setBalance(velmId, 0),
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
