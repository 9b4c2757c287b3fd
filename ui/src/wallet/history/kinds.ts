// How a history entry is marked: its kind by tx_type, its confirmation badge by depth.
import { isUnread } from '../../shell/readers';
import type { HistoryEntry } from '../../shell/WalletStore';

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

/** The depth of an entry in a block, or null when the entry gives none that reads. */
function depthOf(entry: Pick<HistoryEntry, 'confirmations'>): number | null {
  const c = entry.confirmations;
  return typeof c === 'number' && Number.isFinite(c) ? Math.max(0, Math.trunc(c)) : null;
}

export function confirmationBadge(entry: Pick<HistoryEntry, 'is_confirmed' | 'confirmations'>): Badge {
  const c = depthOf(entry);
  if (entry.is_confirmed !== false && (isUnread(entry.is_confirmed) || (entry.is_confirmed === true && c === null))) {
    // Whether it is in a block, or how deep, did not read: neither is guessed.
    return { color: '#9ca3af', ...tint('156, 163, 175'), icon: '❔', label: 'Confirmations unknown', pulsing: false };
  }
  if (entry.is_confirmed !== true || c === null || c === 0) {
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
export function isUnsettled(entry: Pick<HistoryEntry, 'is_confirmed' | 'confirmations'>): boolean {
  const c = depthOf(entry);
  return entry.is_confirmed !== true || c === null || c < DEEP_CONFIRMATIONS;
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
