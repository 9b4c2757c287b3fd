// What the dashboard's total computes from the velm records and the wallet cache.
import type { Velm } from '../../shell/generated/commands';

/**
 * The sum of the cached balances of these velms; a missing or unloaded one counts 0 (the dashboard
 * shows the sum only once no wallet's balance is unknown: see unloadedWallets).
 */
export function totalBalance(velms: Velm[], wallets: Record<string, { balance: number | null } | undefined>): number {
  return velms.reduce((sum, v) => sum + (wallets[v.velm_id]?.balance ?? 0), 0);
}

/** The velms with a wallet whose balance is not stored: not loaded yet, or not readable when it was. */
export function unloadedWallets(velms: Velm[], wallets: Record<string, { balance: number | null } | undefined>): Velm[] {
  return velms.filter((v) => !!v.wallet_address && (wallets[v.velm_id]?.balance ?? null) === null);
}

/** "Nova", "Nova and Orion", "Nova, Orion and Lyra". */
export function namesList(velms: Velm[]): string {
  const names = velms.map((v) => v.name);
  return names.length <= 1 ? (names[0] ?? '') : `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
}
