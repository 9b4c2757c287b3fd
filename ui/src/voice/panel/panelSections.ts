// The places below the creation form where further voice sections stand (the local speech model
// download, the local speech server), in their order. Each gets the panel's error setter, so that
// its failures land in the panel's one banner, and the selected velm.
import type { ComponentType } from 'react';
import { registryChanged } from '../../shell/slots';

export interface VoicePanelSectionProps {
  setError(text: string | null): void;
  selectedVelmId: string | null;
}

export interface VoicePanelSection {
  key: string;
  /** Place below the form, ascending. */
  order: number;
  Component: ComponentType<VoicePanelSectionProps>;
}

let sections: readonly VoicePanelSection[] = [];

/** Adds a section (a second one with the same key replaces the first); returns its removal. */
export function registerVoicePanelSection(section: VoicePanelSection): () => void {
  sections = [...sections.filter((s) => s.key !== section.key), section].sort((a, b) => a.order - b.order);
  registryChanged();
  return () => {
    if (!sections.includes(section)) return;
    sections = sections.filter((s) => s !== section);
    registryChanged();
  };
}

export function voicePanelSections(): readonly VoicePanelSection[] {
  return sections;
}
