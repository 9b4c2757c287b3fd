import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { registerStore } from '../../shell/storeRegistry';

export const VELM_ORDER_STORAGE_KEY = 'velms-order-storage';

export interface VelmOrderState {
  orderByUser: Record<string, string[]>;
  setVelmOrder(userId: string, velmIds: string[]): void;
  getVelmOrder(userId: string): string[];
}

function readOrderByUser(value: unknown): Record<string, string[]> {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return {};
  const out: Record<string, string[]> = {};
  for (const [user, ids] of Object.entries(value as Record<string, unknown>)) {
    if (Array.isArray(ids) && ids.every((id) => typeof id === 'string')) out[user] = ids as string[];
  }
  return out;
}

/** The order in which each user arranged the dashboard's velms; kept in local storage. */
export const useVelmOrderStore = create<VelmOrderState>()(
  persist(
    (set, get) => ({
      orderByUser: {},
      setVelmOrder: (userId, velmIds) =>
        set((s) => ({ orderByUser: { ...s.orderByUser, [userId]: [...velmIds] } })),
      getVelmOrder: (userId) => get().orderByUser[userId] ?? [],
    }),
    {
      name: VELM_ORDER_STORAGE_KEY,
      version: 0,
      storage: createJSONStorage(() => localStorage),
      partialize: (state) => ({ orderByUser: state.orderByUser }),
      // The stored state is merged over the initial one; an entry of the wrong shape is dropped.
      merge: (persisted, current) => ({
        ...current,
        orderByUser: readOrderByUser((persisted as { orderByUser?: unknown } | undefined)?.orderByUser),
      }),
    },
  ),
);
registerStore(useVelmOrderStore, () => ({ orderByUser: {} }));

/**
 * The dashboard's order: velms named by the stored order first, in that order (ids of velms that
 * no longer exist are skipped), then every other velm in the loaded order.
 */
export function orderVelms<T extends { velm_id: string }>(velms: T[], stored: string[]): T[] {
  if (stored.length === 0) return [...velms];
  const byId = new Map(velms.map((v) => [v.velm_id, v]));
  const placed = new Set<string>();
  const out: T[] = [];
  for (const id of stored) {
    const velm = byId.get(id);
    if (velm && !placed.has(id)) {
      out.push(velm);
      placed.add(id);
    }
  }
  for (const velm of velms) if (!placed.has(velm.velm_id)) out.push(velm);
  return out;
}

/** Moves the dragged velm to the position of the one it was dropped on. */
export function moveVelm(orderIds: string[], draggedId: string, targetId: string): string[] {
  const from = orderIds.indexOf(draggedId);
  const to = orderIds.indexOf(targetId);
  if (from < 0 || to < 0 || from === to) return orderIds;
  const out = [...orderIds];
  out.splice(from, 1);
  out.splice(to, 0, draggedId);
  return out;
}
