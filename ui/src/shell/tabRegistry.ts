// The frame's tabs, as the features register them. The tab bar and the tab router read this
// registry and know no feature; a feature adds a tab by registering it in its register file.
import { useSyncExternalStore, type ComponentType, type ReactNode } from 'react';
import type { TabId } from './tabs';

/** What the frame hands every tab's pane. */
export interface TabPaneProps {
  tabId: TabId;
  /** The pane is the one on top. */
  isCurrent: boolean;
}

export type TabPane = ComponentType<TabPaneProps>;

export interface TabDefinition {
  id: TabId;
  /** The label of the tab's button; a tab without one has no button. */
  label?: string;
  /** Shown before the label. */
  icon?: ReactNode;
  /** Place in the tab bar and the router, ascending. */
  order: number;
  /** The pane scrolls vertically; otherwise it clips. */
  scrolls?: boolean;
  /** The pane, loaded with the frame. */
  pane?: TabPane;
  /** The pane's module, loaded when the tab is first shown. */
  load?: () => Promise<{ default: TabPane }>;
}

let tabs: readonly TabDefinition[] = [];
const listeners = new Set<() => void>();

function changed(next: readonly TabDefinition[]): void {
  tabs = next;
  for (const listener of [...listeners]) listener();
}

/** Adds a tab; returns the function that takes it out again. Ids are unique. */
export function registerTab(tab: TabDefinition): () => void {
  if (tabs.some((t) => t.id === tab.id)) throw new Error(`Tab ${tab.id} is registered twice`);
  if (tab.pane && tab.load) throw new Error(`Tab ${tab.id} has both a pane and a module to load`);
  changed([...tabs, tab].sort((a, b) => a.order - b.order));
  return () => changed(tabs.filter((t) => t !== tab));
}

/** The registered tabs in their order. */
export function registeredTabs(): readonly TabDefinition[] {
  return tabs;
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The registered tabs in their order, re-rendering when one is added or removed. */
export function useRegisteredTabs(): readonly TabDefinition[] {
  return useSyncExternalStore(subscribe, registeredTabs, registeredTabs);
}

// ---- loading the panes ----------------------------------------------------------------------

const loaded = new Map<TabDefinition, TabPane>();
const loading = new Map<TabDefinition, Promise<TabPane>>();

/** Loads a tab's pane module (once); resolves with the pane. */
export function loadTabPane(tab: TabDefinition): Promise<TabPane> {
  if (tab.pane) return Promise.resolve(tab.pane);
  const done = loaded.get(tab);
  if (done) return Promise.resolve(done);
  let pending = loading.get(tab);
  if (!pending) {
    if (!tab.load) return Promise.reject(new Error(`Tab ${tab.id} has no pane`));
    pending = tab.load().then(
      (module) => {
        loaded.set(tab, module.default);
        loading.delete(tab);
        return module.default;
      },
      (error: unknown) => {
        // A failed load may be tried again the next time the tab is shown.
        loading.delete(tab);
        throw error;
      },
    );
    loading.set(tab, pending);
  }
  return pending;
}

/** The tab's pane when it is at hand without waiting (loaded with the frame, or loaded before). */
export function loadedTabPane(tab: TabDefinition): TabPane | null {
  return tab.pane ?? loaded.get(tab) ?? null;
}

/** Loads every registered tab's pane; the unit tests use it to render panes without waiting. */
export async function loadAllTabPanes(): Promise<void> {
  await Promise.all(tabs.filter((t) => t.pane || t.load).map((t) => loadTabPane(t)));
}
