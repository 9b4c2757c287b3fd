// Sweeping a velm's wallet to an address: the call, and the state of the sweep form that the
// dashboard's "Sweep All" and a card's "Sweep Funds" both show.
import { useCallback, useState } from 'react';
import { command, type CommandArgs } from '../../shell/commands';
import type { SweepWalletResponse } from '../../shell/generated/commands';
import { useWalletStore } from '../../shell/WalletStore';
import { isLostAnswer } from '../../common/failure';

/**
 * Sweeps one wallet. However it ends, the wallet is read again (onWalletChanged): a sweep that was
 * carried out emptied it, a refused one may have been refused for what the screens did not know,
 * and one whose answer was lost may have been carried out, so its balance is no longer known.
 */
export async function sweepVelmWallet(args: CommandArgs<'sweep_velm_wallet'>): Promise<SweepWalletResponse> {
  let lost = false;
  try {
    return await command('sweep_velm_wallet', args);
  } catch (failure) {
    lost = isLostAnswer(failure);
    throw failure;
  } finally {
    useWalletStore.getState().walletChanged(args.velmId, !lost);
  }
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
