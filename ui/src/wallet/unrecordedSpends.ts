// The spends that went out (an owner's withdrawal, an approved spend) and are not yet entered in
// the velm's wallet history. Each is kept in the unfinished-broadcast records from the moment the
// wallet reports its broadcast until record_wallet_broadcast answers yes, or the user gives it up:
// every one stays offered ("Retry Recording"), across runs, and an approved spend kept here is
// never offered for approval again.
import { useState } from 'react';
import { create } from 'zustand';
import { moneyMoveFailure, type Failure } from '../common/failure';
import { command } from '../shell/commands';
import { registerStore } from '../shell/storeRegistry';
import { useWalletStore } from '../shell/WalletStore';
import { broadcastKey, forgetBroadcast, recordBroadcast, spendsOf, useUnfinishedBroadcasts, type BroadcastSpendRecord } from './unfinishedBroadcasts';

export const RECORD_FAILED = 'Recording it in the wallet history failed';
/** The reason of a kept spend that this run has not tried to record yet (one kept by an earlier run). */
export const NOT_RECORDED_YET = "It is not yet entered in the wallet's history.";

/** Why each kept spend's last record failed in this run, by its record's key. */
const useFailures = create<{ byKey: Record<string, Failure>; inFlight: string[] }>(() => ({ byKey: {}, inFlight: [] }));
registerStore(useFailures, () => ({ byKey: {}, inFlight: [] }));

/** The backend refused the record: nothing was written. */
export class RecordRefused extends Error {}

/** A failed record, in plain words: refused with its reason, or lost (it may have been written). */
export const recordFailure = (failure: unknown): Failure => moneyMoveFailure(RECORD_FAILED, 'Recording it in the wallet history', failure);

/**
 * Enters the kept spend in the wallet's history. On success the record is forgotten; on any
 * failure it stays kept, its failure is noted for the screens, and the failure is thrown.
 */
export async function recordSpend(spend: BroadcastSpendRecord, password: string): Promise<void> {
  const key = broadcastKey(spend);
  // One record call at a time for a spend: a second would enter it twice.
  if (useFailures.getState().inFlight.includes(key)) throw new Error('Its record is being written');
  useFailures.setState((s) => ({ inFlight: [...s.inFlight, key] }));
  try {
    const reply = await command('record_wallet_broadcast', {
      userId: spend.userId,
      velmId: spend.velmId,
      txid: spend.txid,
      toAddress: spend.toAddress,
      amount: spend.amount,
      memo: spend.memo,
      password,
    });
    if (reply && reply.success === false) throw new RecordRefused(reply.error || 'the backend refused it and gave no reason');
  } catch (failure) {
    useFailures.setState((s) => ({ byKey: { ...s.byKey, [key]: recordFailure(failure) } }));
    throw failure;
  } finally {
    useFailures.setState((s) => ({ inFlight: s.inFlight.filter((k) => k !== key) }));
  }
  useFailures.setState((s) => {
    const rest = { ...s.byKey };
    delete rest[key];
    return { byKey: rest };
  });
  await forgetBroadcast(spend);
}

/** Keeps the spend that just went out, before its record is asked for. */
export const keepSpend = (spend: BroadcastSpendRecord): Promise<void> => recordBroadcast(spend);

/** Whether this approved spend of the velm went out and is kept to be recorded. */
export function approvalKept(userId: string, velmId: string, pendingTxId: string, records = useUnfinishedBroadcasts.getState().records): boolean {
  return spendsOf(userId, velmId, records).some((r) => r.approvedTxId === pendingTxId);
}

export interface UnrecordedSpend {
  record: BroadcastSpendRecord;
  key: string;
  /** Why its last record failed, or that it is not recorded yet. */
  failure: Failure;
  /** Its record is being written now. */
  busy: boolean;
}

/**
 * What a dismissal of the reminder takes away and what stays: the reminder goes (the wallet's
 * history will not list the spend unless the backend finds it itself); the transaction stays on
 * the network, and an approved spend stays known as sent (its approval mark), never approved again.
 */
export const DISMISS_WARNING = (txid: string, approved: boolean) =>
  `The transaction ${txid} is on the network and stays there. Dismissing removes only the reminder to record it: the wallet's history will not list it unless the backend finds it itself.` +
  (approved ? ' Velms still keeps that this spend was sent: while the velm lists it, it shows as sent and is never offered for approval again.' : '');

/** The velm's kept spends as its wallet view offers them: retried, or given up after a warning. */
export function useUnrecordedSpends(userId: string | null, velmId: string | null, password: string | null) {
  const records = useUnfinishedBroadcasts((s) => s.records);
  const failures = useFailures((s) => s.byKey);
  const inFlight = useFailures((s) => s.inFlight);
  const [recording, setRecording] = useState<string | null>(null);
  const spends: UnrecordedSpend[] =
    userId && velmId
      ? spendsOf(userId, velmId, records).map((record) => {
          const key = broadcastKey(record);
          return { record, key, failure: failures[key] ?? { sentence: NOT_RECORDED_YET, details: null }, busy: inFlight.includes(key) };
        })
      : [];

  const retry = async (spend: UnrecordedSpend, reload: () => void) => {
    if (!password || recording !== null || spend.busy) return;
    setRecording(spend.key);
    try {
      await recordSpend(spend.record, password);
      useWalletStore.getState().walletChanged(spend.record.velmId);
      reload();
    } catch {
      // Told through the record's failure.
    } finally {
      setRecording(null);
    }
  };

  /** Gives the reminder up; the list asks first, with DISMISS_WARNING. */
  const dismiss = async (spend: UnrecordedSpend) => {
    await forgetBroadcast(spend.record);
  };

  return { spends, recording, retry, dismiss };
}
