// Sweep All: every velm with a wallet and a stored balance above zero, one sweep after another,
// each starting when the one before has settled.
import type { SweepWalletResponse, Velm } from '../../shell/generated/commands';
import { errorText } from '../../shell/bridge';
import { isLostAnswer, lostAnswer } from '../../common/failure';
import { formatBch } from '../tab/amount';

export interface SweepAllProgress {
  /** 1-based position of the velm being swept among those to sweep. */
  index: number;
  total: number;
  name: string;
}

export interface SweepAllSteps {
  sweep(velmId: string): Promise<SweepWalletResponse>;
  /** A velm whose sweep succeeded. */
  swept(velmId: string): void;
  progress(p: SweepAllProgress): void;
}

/** The velms Sweep All takes, in list order. */
export function sweepTargets(velms: Velm[], balanceOf: (velmId: string) => number | null | undefined): Velm[] {
  return velms.filter((v) => !!v.wallet_address && (balanceOf(v.velm_id) ?? 0) > 0);
}

/** The outcome line, and the bridge's texts of sweeps whose answer was lost (for "Details"). */
export interface SweepAllOutcome {
  line: string;
  details: string | null;
}

/** Sweeps the targets and returns the outcome line; it counts the velms actually swept. */
export async function sweepAllWallets(targets: Velm[], steps: SweepAllSteps): Promise<string> {
  return (await sweepAll(targets, steps)).line;
}

/**
 * Sweeps the targets. A sweep whose answer was lost (the backend ended while it ran) is not counted
 * and says that it may have been carried out.
 */
export async function sweepAll(targets: Velm[], steps: SweepAllSteps): Promise<SweepAllOutcome> {
  let sats = 0;
  let swept = 0;
  const errors: string[] = [];
  const details: string[] = [];
  for (const [i, v] of targets.entries()) {
    steps.progress({ index: i + 1, total: targets.length, name: v.name });
    try {
      const reply = await steps.sweep(v.velm_id);
      if (reply?.success) {
        sats += reply.swept_sats ?? 0;
        swept += 1;
        steps.swept(v.velm_id);
      } else {
        errors.push(`${v.name}: ${reply?.error || 'Sweep failed'}`);
      }
    } catch (error) {
      if (isLostAnswer(error)) {
        errors.push(`${v.name}: ${sweepLostText(v.name)}`);
        details.push(`${v.name}: ${errorText(error)}`);
      } else {
        errors.push(`${v.name}: ${errorText(error)}`);
      }
    }
  }
  const line =
    errors.length === 0
      ? `✓ Swept ${formatBch(sats)} BCH from ${swept} velms`
      : `Swept ${formatBch(sats)} BCH. Errors: ${errors.join('; ')}`;
  return { line, details: details.length ? details.join('\n') : null };
}

/** A sweep whose answer was lost, as its outcome line says it. */
export const sweepLostText = (name: string) =>
  lostAnswer(`The sweep of ${name}'s wallet`, `${name}'s wallet history`, '').sentence;
