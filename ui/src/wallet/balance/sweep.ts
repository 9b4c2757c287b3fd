// Sweeping a velm's wallet to an address: the call, and the state of the sweep form that the
// dashboard's "Sweep All" and a card's "Sweep Funds" both show.
import { useCallback, useState } from 'react';
import { ANSWER_UNREADABLE, BACKEND_STOPPED, isLostAnswer } from '../../common/failure';
import { errorText } from '../../shell/bridge';
import { command, isUnsureAnswer, type Answer, type CommandArgs } from '../../shell/commands';
import { useWalletStore } from '../../shell/WalletStore';
import { isUnread } from '../../shell/readers';
import { formatBch } from '../tab/amount';
import { saysAlreadyKnown } from '../broadcast';

/**
 * What became of one sweep: done with its amount; done with an amount that did not read (the
 * reason says what was there); refused or failed with its reason; or not known, because its answer
 * was lost or could not be read, so that it may have been carried out.
 */
export type SweepResult =
  | { kind: 'done'; sats: number }
  | { kind: 'done-unknown'; reason: string }
  | { kind: 'failed'; reason: string }
  | { kind: 'unsure'; lost: boolean; details: string };

const isSats = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v >= 0;

/** One sweep's answer as its outcome. */
export function sweepResultOf(reply: Answer<'sweep_velm_wallet'>): SweepResult {
  if (!reply.success) {
    const reason = reply.error || 'Sweep failed';
    // A server that already knows the sweep's transaction has it: the sweep went out.
    if (saysAlreadyKnown(reason)) return { kind: 'done-unknown', reason: `the network already has its transaction (${reason})` };
    return { kind: 'failed', reason };
  }
  const sats = reply.swept_sats;
  if (isSats(sats)) return { kind: 'done', sats };
  if (isUnread(sats)) return { kind: 'done-unknown', reason: sats.reason };
  return {
    kind: 'done-unknown',
    reason: sats === null || sats === undefined ? 'swept_sats: nothing (expected whole satoshis)' : `swept_sats: ${sats} (expected whole satoshis of 0 or more)`,
  };
}

/** What an unsure sweep says: it may have been carried out, why it is not known, and where to look. */
export function sweepUnsureText(name: string, lost: boolean): string {
  const why = lost ? BACKEND_STOPPED : ANSWER_UNREADABLE;
  return `The sweep of ${name}'s wallet may have been carried out: ${why}. Look at ${name}'s wallet history before trying again.`;
}

/** The amount of a sweep whose answer said it was done but whose amount did not read. */
export const SWEPT_AMOUNT_UNKNOWN = 'the amount swept could not be read';

/** The card's outcome line of one sweep, and what goes under its "Details". */
export function cardSweepLine(result: SweepResult, name: string): { line: string; details: string | null } {
  switch (result.kind) {
    case 'done':
      return { line: `✓ Swept ${formatBch(result.sats)} BCH`, details: null };
    case 'done-unknown':
      return { line: `✓ Swept; ${SWEPT_AMOUNT_UNKNOWN}`, details: result.reason };
    case 'failed':
      return { line: `✗ ${result.reason}`, details: null };
    case 'unsure':
      return { line: `✗ ${sweepUnsureText(name, result.lost)}`, details: result.details };
  }
}

/**
 * Sweeps one velm's wallet; never throws: a failed call is an outcome too. However it ends, the
 * wallet is read again (onWalletChanged): a sweep that was carried out emptied it, a refused one
 * may have been refused for what the screens did not know, and one whose amount or answer is not
 * known leaves its balance not known either.
 */
export async function sweepVelmWallet(args: CommandArgs<'sweep_velm_wallet'>): Promise<SweepResult> {
  let result: SweepResult;
  try {
    result = sweepResultOf(await command('sweep_velm_wallet', args));
  } catch (error) {
    result = sweepCallFailure(error);
  }
  useWalletStore.getState().walletChanged(args.velmId, result.kind === 'done' || result.kind === 'failed');
  return result;
}

/** A sweep call that threw: not known when its answer was lost or could not be read, else failed. */
export function sweepCallFailure(error: unknown): SweepResult {
  if (isUnsureAnswer(error)) return { kind: 'unsure', lost: false, details: errorText(error) };
  if (isLostAnswer(error)) return { kind: 'unsure', lost: true, details: errorText(error) };
  return { kind: 'failed', reason: errorText(error) };
}

/** An outcome line starting with "✓" reads as a success, any other as a failure. */
export const sweepOutcomeClass = (line: string): string => (line.startsWith('✓') ? 'text-success' : 'text-error');

/** The sweep form: open or not, the address typed, whether a sweep runs, and its outcome line. */
export function useSweepForm() {
  const [open, setOpen] = useState(false);
  const [address, setAddress] = useState('');
  const [sweeping, setSweeping] = useState(false);
  const [outcome, setOutcomeLine] = useState<string | null>(null);
  /** The bridge's text behind an outcome that says a sweep may have been carried out. */
  const [details, setDetails] = useState<string | null>(null);
  const setOutcome = useCallback((line: string | null, behind: string | null = null) => {
    setOutcomeLine(line);
    setDetails(behind);
  }, []);
  /** Closes the form and forgets the address and the outcome. */
  const close = useCallback(() => {
    setOpen(false);
    setAddress('');
    setOutcome(null);
  }, [setOutcome]);
  return { open, setOpen, address, setAddress, sweeping, setSweeping, outcome, details, setOutcome, close };
}

export type SweepForm = ReturnType<typeof useSweepForm>;
