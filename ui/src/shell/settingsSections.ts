// The settings tab's sections: their keys, titles and columns, and the registry through which a
// feature fills the section it owns. The tab draws every section as a titled card; a section that
// no feature has filled stays a closed card with its title. A feature registers its section in its
// register file:
//
//   registerSettingsSection({ key: 'apiKeys', Provider: ApiKeysState, Body: ApiKeysSection });
//
// `Provider` is mounted with the tab (open or closed, from sign-in on): it runs the section's loads
// and holds its state, so that a section's values are ready when it opens and survive closing.
// `Body` is the open section's content, built afresh at every opening. `Title`, when given, draws
// the title in place of the fixed text (inside the providers, so it may read their state).
import { createContext, useContext, type ComponentType, type ReactNode } from 'react';
import { registryChanged, useRegistryVersion } from './slots';

export const SETTINGS_SECTION_KEYS = [
  'apiKeys',
  'googleTTS',
  'blockSettings',
  'blockRecall',
  'voiceSettings',
  'gpuAcceleration',
  'localModels',
  'relationshipDifficulty',
  'trustPersonality',
  'decisionIntelligence',
  'security',
  'celebrationSettings',
  'softwareUpdates',
] as const;

export type SettingsSectionKey = (typeof SETTINGS_SECTION_KEYS)[number];

export interface SettingsSectionFrame {
  key: SettingsSectionKey;
  title: string;
  column: 'left' | 'right';
}

/** The sections in the order of the page, with their fixed titles. */
export const SETTINGS_SECTIONS: readonly SettingsSectionFrame[] = [
  { key: 'apiKeys', title: '🔑 API Keys', column: 'left' },
  { key: 'googleTTS', title: '🎙️ Google Cloud TTS', column: 'left' },
  { key: 'blockSettings', title: '⚓ Anchor & Backup', column: 'left' },
  { key: 'blockRecall', title: '🔮 Block Recall', column: 'left' },
  { key: 'voiceSettings', title: '🎤 Voices', column: 'left' },
  { key: 'gpuAcceleration', title: '🖥️ GPU Acceleration', column: 'left' },
  { key: 'localModels', title: '📦 Local Models', column: 'left' },
  { key: 'relationshipDifficulty', title: '💞 Relationship Difficulty', column: 'right' },
  { key: 'trustPersonality', title: '🎭 Trust Personality', column: 'right' },
  { key: 'decisionIntelligence', title: '🧠 Decision Intelligence', column: 'right' },
  { key: 'security', title: '🔐 Security', column: 'right' },
  { key: 'celebrationSettings', title: '🎉 Celebrations', column: 'right' },
  { key: 'softwareUpdates', title: '🔄 Software Updates', column: 'right' },
];

export interface SettingsSection {
  key: SettingsSectionKey;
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

let sections: ReadonlyMap<SettingsSectionKey, SettingsSection> = new Map();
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

export function settingsSection(key: SettingsSectionKey): SettingsSection | undefined {
  return sections.get(key);
}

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
