// Sweep All: every velm with a wallet and a stored balance above zero, one sweep after another,
// each starting when the one before has settled.
import type { Velm } from '../../shell/generated/commands';
import { errorText } from '../../shell/bridge';
import { formatBch } from './helpers';
import type { SweepReply } from './sweep';

export interface SweepAllProgress {
  /** 1-based position of the velm being swept among those to sweep. */
  index: number;
  total: number;
  name: string;
}

export interface SweepAllSteps {
  sweep(velmId: string): Promise<SweepReply>;
  /** A velm whose sweep succeeded. */
  swept(velmId: string): void;
  progress(p: SweepAllProgress): void;
}

/** The velms Sweep All takes, in list order. */
export function sweepTargets(velms: Velm[], balanceOf: (velmId: string) => number | null | undefined): Velm[] {
  return velms.filter((v) => !!v.wallet_address && (balanceOf(v.velm_id) ?? 0) > 0);
}

/** Sweeps the targets and returns the outcome line; it counts the velms actually swept. */
export async function sweepAllWallets(targets: Velm[], steps: SweepAllSteps): Promise<string> {
  let sats = 0;
  let swept = 0;
  const errors: string[] = [];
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
      errors.push(`${v.name}: ${errorText(error)}`);
    }
  }
  return errors.length === 0
    ? `✓ Swept ${formatBch(sats)} BCH from ${swept} velms`
    : `Swept ${formatBch(sats)} BCH. Errors: ${errors.join('; ')}`;
}
