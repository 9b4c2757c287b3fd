// The settings tab's sections, as the features register them: each feature registers the sections
// it owns, with their titles, columns and places, in its register file:
//
//   registerSettingsSection({ key: 'apiKeys', title: '🔑 API Keys', column: 'left', order: 10,
//                             Provider: ApiKeysState, Body: ApiKeysSection });
//
// The tab draws every registered section as a titled card, closed at the start.
// `Provider` is mounted with the tab (open or closed, from sign-in on): it runs the section's loads
// and holds its state, so that a section's values are ready when it opens and survive closing.
// `Body` is the open section's content, built afresh at every opening. `Title`, when given, draws
// the title in place of the fixed text (inside the providers, so it may read their state).
import { createContext, useContext, type ComponentType, type ReactNode } from 'react';
import { registryChanged, useRegistryVersion } from './slots';

export interface SettingsSection {
  /** The section's name in the page (its card's data-section). */
  key: string;
  /** The card's fixed title. */
  title: string;
  column: 'left' | 'right';
  /** Place within its column, ascending. */
  order: number;
  /** Mounted with the tab whether the section is open or not: its loads and its state. */
  Provider?: ComponentType<{ children?: ReactNode }>;
  /** Draws the title in place of the fixed one. */
  Title?: ComponentType;
  /** The open section's content. */
  Body: ComponentType;
}

/** Panels that a section of the frame leaves to another feature (the Voices section's custom voices). */
export interface SettingsPanelProps {
  'custom-voices': { selectedVelmId: string | null };
}
export type SettingsPanelName = keyof SettingsPanelProps;

let sections: ReadonlyMap<string, SettingsSection> = new Map();
let panels: { [K in SettingsPanelName]?: ComponentType<SettingsPanelProps[K]> } = {};

/**
 * Fills a section. One feature owns a section: a second registration for the same key replaces the
 * first (so a test can put its own in). Returns the function that takes it out again.
 */
export function registerSettingsSection(section: SettingsSection): () => void {
  sections = new Map(sections).set(section.key, section);
  registryChanged();
  return () => {
    if (sections.get(section.key) !== section) return;
    const next = new Map(sections);
    next.delete(section.key);
    sections = next;
    registryChanged();
  };
}

/** Fills a panel inside a section of the frame; returns the function that takes it out. */
export function registerSettingsPanel<K extends SettingsPanelName>(
  name: K,
  component: ComponentType<SettingsPanelProps[K]>,
): () => void {
  panels = { ...panels, [name]: component };
  registryChanged();
  return () => {
    if (panels[name] !== component) return;
    const next = { ...panels };
    delete next[name];
    panels = next;
    registryChanged();
  };
}

export function settingsSection(key: string): SettingsSection | undefined {
  return sections.get(key);
}

/** The registered sections of a column, in their order. */
export function settingsSections(column: SettingsSection['column']): SettingsSection[] {
  return [...sections.values()].filter((s) => s.column === column).sort((a, b) => a.order - b.order);
}

/** The panel a feature filled, or undefined: a panel no feature fills draws nothing, as an empty slot. */
export function settingsPanel<K extends SettingsPanelName>(name: K): ComponentType<SettingsPanelProps[K]> | undefined {
  return panels[name] as ComponentType<SettingsPanelProps[K]> | undefined;
}

/** Re-renders when a section or panel is registered or taken out; returns a changing number. */
export function useSettingsRegistry(): number {
  return useRegistryVersion();
}

// ---- what the tab gives its sections ----------------------------------------------------------

export type NoticeType = 'success' | 'error';

/** The tab's one notice for the outcome of a change; "success" unless "error" is given. */
export type ShowNotice = (message: string, type?: NoticeType) => void;

export interface SettingsContextValue {
  showNotice: ShowNotice;
  /** The first velm the roster selected for the settings tab, or null. */
  selectedVelmId: string | null;
}

export const SettingsContext = createContext<SettingsContextValue | null>(null);

/** What the settings tab gives its sections: the notice, the tab's velm selection. */
export function useSettings(): SettingsContextValue {
  const value = useContext(SettingsContext);
  if (!value) throw new Error('useSettings must be used within the settings tab');
  return value;
}
