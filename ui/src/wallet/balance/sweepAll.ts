// Sweep All: every velm with a wallet and a stored balance above zero, one sweep after another,
// each starting when the one before has settled.
import type { Velm } from '../../shell/generated/commands';
import { formatBch } from '../tab/amount';
import { sweepCallFailure, sweepUnsureText, SWEPT_AMOUNT_UNKNOWN, type SweepResult } from './sweep';

export interface SweepAllProgress {
  /** 1-based position of the velm being swept among those to sweep. */
  index: number;
  total: number;
  name: string;
}

export interface SweepAllSteps {
  /** One velm's sweep as its outcome (it does not throw; a throw is taken as a failed call). */
  sweep(velmId: string): Promise<SweepResult>;
  /** A velm whose sweep was done and whose amount read: its balance is now 0. */
  swept(velmId: string): void;
  /** A velm whose sweep was done without an amount that read: its balance is read again. */
  reread?(velmId: string): void;
  progress(p: SweepAllProgress): void;
}

/** The velms Sweep All takes, in list order. */
export function sweepTargets(velms: Velm[], balanceOf: (velmId: string) => number | null | undefined): Velm[] {
  return velms.filter((v) => !!v.wallet_address && (balanceOf(v.velm_id) ?? 0) > 0);
}

/** The outcome line, and the texts behind sweeps whose outcome is not known (for "Details"). */
export interface SweepAllOutcome {
  line: string;
  details: string | null;
}

/** Sweeps the targets and returns the outcome line; it counts the velms actually swept. */
export async function sweepAllWallets(targets: Velm[], steps: SweepAllSteps): Promise<string> {
  return (await sweepAll(targets, steps)).line;
}

/**
 * Sweeps the targets, one after another. The total counts only the amounts that read, and says
 * so when a sweep was done without one; a sweep whose answer was lost or could not be read is not
 * counted and says that it may have been carried out.
 */
export async function sweepAll(targets: Velm[], steps: SweepAllSteps): Promise<SweepAllOutcome> {
  let sats = 0;
  let swept = 0;
  let unsure = 0;
  const unknownAmounts: string[] = [];
  const errors: string[] = [];
  const details: string[] = [];
  for (const [i, v] of targets.entries()) {
    steps.progress({ index: i + 1, total: targets.length, name: v.name });
    let result: SweepResult;
    try {
      result = await steps.sweep(v.velm_id);
    } catch (error) {
      result = sweepCallFailure(error);
    }
    switch (result.kind) {
      case 'done':
        sats += result.sats;
        swept += 1;
        steps.swept(v.velm_id);
        break;
      case 'done-unknown':
        swept += 1;
        unknownAmounts.push(v.name);
        details.push(`${v.name}: ${result.reason}`);
        steps.reread?.(v.velm_id);
        break;
      case 'failed':
        errors.push(`${v.name}: ${result.reason}`);
        break;
      case 'unsure':
        unsure += 1;
        errors.push(`${v.name}: ${sweepUnsureText(v.name, result.lost)}`);
        details.push(`${v.name}: ${result.details}`);
        break;
    }
  }
  // Only the amounts that read are added up; the line says whose did not. A sweep whose outcome is
  // unsure may have moved money too: the total is then a lower bound, or unknown when nothing read.
  const counted = swept - unknownAmounts.length;
  const total =
    unknownAmounts.length === 0 && unsure === 0
      ? `${formatBch(sats)} BCH`
      : counted === 0
        ? 'an unknown amount of BCH'
        : `at least ${formatBch(sats)} BCH`;
  const unknown = unknownAmounts.length > 0 ? ` (${SWEPT_AMOUNT_UNKNOWN} for ${unknownAmounts.join(', ')})` : '';
  const line =
    errors.length === 0
      ? `✓ Swept ${total} from ${swept} ${swept === 1 ? 'velm' : 'velms'}${unknown}`
      : `Swept ${total}${unknown}. Errors: ${errors.join('; ')}`;
  return { line, details: details.length ? details.join('\n') : null };
}

/** A sweep whose answer was lost, as its outcome line says it. */
export const sweepLostText = (name: string) => sweepUnsureText(name, true);
