import { create } from 'zustand';
import { registerStore } from './storeRegistry';
import { MULTI_SELECT_TABS, TAB_IDS, type TabId } from './tabs';

export interface TabSelection {
  selection: string[];
  active: string | null;
}

/**
 * The click rule of the roster on one tab. `toggle` is Ctrl or Cmd, `range` is Shift.
 * Shift only ever adds the clicked velm: no range between two clicks is selected.
 */
export function toggleRule(
  current: TabSelection,
  velmId: string,
  toggle: boolean,
  range: boolean,
  multiSelect: boolean,
): TabSelection {
  const { selection, active } = current;
  const selected = selection.includes(velmId);
  if (!multiSelect) {
    return selected ? { selection: [], active: null } : { selection: [velmId], active: velmId };
  }
  if (toggle) {
    return {
      selection: selected ? selection.filter((id) => id !== velmId) : [...selection, velmId],
      active,
    };
  }
  if (range && selection.length > 0) {
    return selected ? current : { selection: [...selection, velmId], active };
  }
  if (selected && selection.length === 1) return { selection: [], active: null };
  return { selection: [velmId], active: velmId };
}

export interface TabState {
  /** Built-in tabs have their entries from the start; a registered tab gets them on first use. */
  activeVelmByTab: Record<TabId, string | null>;
  selectionByTab: Record<TabId, string[]>;
  currentTab: TabId;
  setCurrentTab(tab: TabId): void;
  setActiveVelm(velmId: string | null): void;
  getSelectedVelmIds(): string[];
  toggleSelection(velmId: string, toggle: boolean, range: boolean): void;
  clearSelection(): void;
  setSelectionForTab(tab: TabId, velmId: string): void;
  switchTabAndSelect(tab: TabId, velmId: string): void;
  isMultiSelectAllowed(): boolean;
  /** Drops from every tab's selection (and active velm) the ids the velm list no longer holds. */
  keepListed(listed: ReadonlySet<string>): void;
}

function perTab<T>(value: () => T): Record<TabId, T> {
  return Object.fromEntries(TAB_IDS.map((id) => [id, value()])) as Record<TabId, T>;
}

export function initialTabState(): Pick<TabState, 'activeVelmByTab' | 'selectionByTab' | 'currentTab'> {
  return { activeVelmByTab: perTab(() => null), selectionByTab: perTab(() => []), currentTab: 'velms' };
}

/** Which tab is shown and what is selected in each tab; lives as long as the page. */
export const useTabStore = create<TabState>()((set, get) => ({
  ...initialTabState(),
  setCurrentTab: (tab) => set({ currentTab: tab }),
  setActiveVelm: (velmId) =>
    set((s) => ({ activeVelmByTab: { ...s.activeVelmByTab, [s.currentTab]: velmId } })),
  getSelectedVelmIds: () => {
    const s = get();
    return s.selectionByTab[s.currentTab] ?? [];
  },
  toggleSelection: (velmId, toggle, range) =>
    set((s) => {
      const tab = s.currentTab;
      const next = toggleRule(
        { selection: s.selectionByTab[tab] ?? [], active: s.activeVelmByTab[tab] ?? null },
        velmId,
        toggle,
        range,
        MULTI_SELECT_TABS.has(tab),
      );
      return {
        selectionByTab: { ...s.selectionByTab, [tab]: next.selection },
        activeVelmByTab: { ...s.activeVelmByTab, [tab]: next.active },
      };
    }),
  clearSelection: () =>
    set((s) => ({
      selectionByTab: { ...s.selectionByTab, [s.currentTab]: [] },
      activeVelmByTab: { ...s.activeVelmByTab, [s.currentTab]: null },
    })),
  setSelectionForTab: (tab, velmId) =>
    set((s) => ({
      selectionByTab: { ...s.selectionByTab, [tab]: [velmId] },
      activeVelmByTab: { ...s.activeVelmByTab, [tab]: velmId },
    })),
  switchTabAndSelect: (tab, velmId) =>
    set((s) => ({
      currentTab: tab,
      selectionByTab: { ...s.selectionByTab, [tab]: [velmId] },
      activeVelmByTab: { ...s.activeVelmByTab, [tab]: velmId },
    })),
  isMultiSelectAllowed: () => MULTI_SELECT_TABS.has(get().currentTab),
  keepListed: (listed) =>
    set((s) => {
      let changed = false;
      const selectionByTab = { ...s.selectionByTab };
      const activeVelmByTab = { ...s.activeVelmByTab };
      for (const tab of Object.keys(selectionByTab) as TabId[]) {
        const selection = selectionByTab[tab] ?? [];
        const kept = selection.filter((id) => listed.has(id));
        if (kept.length !== selection.length) {
          selectionByTab[tab] = kept;
          changed = true;
        }
        const active = activeVelmByTab[tab] ?? null;
        if (active !== null && !listed.has(active)) {
          activeVelmByTab[tab] = kept[0] ?? null;
          changed = true;
        }
      }
      return changed ? { selectionByTab, activeVelmByTab } : s;
    }),
}));
registerStore(useTabStore, initialTabState);

/** The velms of `all` whose ids are in `ids`, in the list's order (not the order of selection). */
export function selectedInListOrder<T extends { velm_id: string }>(all: T[], ids: string[]): T[] {
  const wanted = new Set(ids);
  return all.filter((velm) => wanted.has(velm.velm_id));
}
