// How a history entry is marked: its kind by tx_type, its confirmation badge by depth.
import type { WalletTransaction } from '../../shell/generated/commands';

export const DEEP_CONFIRMATIONS = 6;

export interface EntryKind {
  color: string;
  icon: string;
  label: string;
}

const KINDS: Record<string, EntryKind> = {
  deposit: { color: '#22c55e', icon: '📥', label: 'Received' },
  withdrawal: { color: '#ef4444', icon: '📤', label: 'Sent' },
  velm_spend: { color: '#f59e0b', icon: '🤖', label: 'Velm Spend' },
};
const OTHER: EntryKind = { color: '#6b7280', icon: '💱', label: 'Transaction' };

export function entryKind(txType: string | null | undefined): EntryKind {
  return (txType && Object.hasOwn(KINDS, txType) ? KINDS[txType] : undefined) ?? OTHER;
}

export interface Badge {
  color: string;
  background: string;
  border: string;
  icon: string;
  label: string;
  pulsing: boolean;
}

const tint = (rgb: string) => ({ background: `rgba(${rgb}, 0.15)`, border: `rgba(${rgb}, 0.4)` });

export function confirmationBadge(entry: Pick<WalletTransaction, 'is_confirmed' | 'confirmations'>): Badge {
  const c = Math.max(0, Math.trunc(entry.confirmations ?? 0));
  if (!entry.is_confirmed || c === 0) {
    return { color: '#ef4444', ...tint('239, 68, 68'), icon: '⏳', label: 'Unconfirmed', pulsing: true };
  }
  if (c <= 2) {
    return { color: '#f59e0b', ...tint('245, 158, 11'), icon: '🔄', label: `${c} confirmation${c === 2 ? 's' : ''}`, pulsing: false };
  }
  if (c < DEEP_CONFIRMATIONS) {
    return { color: '#eab308', ...tint('234, 179, 8'), icon: '⏱️', label: `${c} confirmations`, pulsing: false };
  }
  return { color: '#22c55e', ...tint('34, 197, 94'), icon: '✓', label: `${c} confirmed`, pulsing: false };
}

/** Not yet in a block, or not yet deep: the panel keeps reloading while one such entry is held. */
export function isUnsettled(entry: Pick<WalletTransaction, 'is_confirmed' | 'confirmations'>): boolean {
  return !entry.is_confirmed || (entry.confirmations ?? 0) < DEEP_CONFIRMATIONS;
}

/** The explorer link of an entry, only when it is a web address (anything else shows as text). */
export function webLink(url: string | null | undefined): string | null {
  if (!url) return null;
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'https:' || parsed.protocol === 'http:' ? parsed.href : null;
  } catch {
    return null;
  }
}
